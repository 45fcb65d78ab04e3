#include "accounts/User.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "accounts/MvUser.h"
#include "download/NxDownloader.h"
#include "shell/BoxMessages.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {
namespace {

QString TextOf(const char16_t* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return QString::fromUtf16(field, static_cast<qsizetype>(length));
}

}  // namespace

TUser::TUser() {
  HeadTimer = new QTimer(this);
  HeadTimer->setObjectName("HeadTimer");
  HeadTimer->setInterval(1000);
  connect(HeadTimer, &QTimer::timeout, this, [this] { HeadTimerTimer(); });
}

TUser::~TUser() = default;

void TUser::AddWindow(QWidget* window, TNoticeHandler handler) {
  for (const TWindowEntry& entry : Windows)
    if (entry.Window == window) return;
  Windows.push_back({window, std::move(handler)});
}

void TUser::Broadcast(uint32_t message) {
  // A handler may run an event loop (a message window) in which windows come and go: walk a copy.
  const std::vector<TWindowEntry> windows = Windows;
  for (const TWindowEntry& entry : windows)
    if (entry.Window && entry.Handler) entry.Handler(message);
}

int32_t TUser::GetLoginState() const { return TMvUser::GetLoginState(); }

QString TUser::GetLastErrorReason() const { return TMvUser::GetLastErrorReason(); }

bool TUser::Login(const QString& userName, const QString& password) {
  const int32_t state = GetLoginState();
  if (state == lsLoggingIn || state == lsUser) return false;
  Broadcast(WM_LOGIN_BEGIN);
  FPendingUserName = userName;
  FPendingPassword = password;
  if (TMvUser::UserLogin(userName, password, &LoginComplete)) return true;
  // The module refused (an empty name or password): no login will end, so end this one here and
  // no window stays disabled.
  FPendingUserName.clear();
  FPendingPassword.clear();
  Broadcast(WM_LOGIN_END);
  return false;
}

bool TUser::Logout() { return TMvUser::UserLogout(); }

void TUser::ReadUserInfo() {
  TUserInfo info;
  TMvUser::QueryUserInfo(info);
  Uid = info.Uid;
  UserClass = info.UserClass;
  Points = info.Points;
  NextExp = info.NextExp;
  UserSetting = TextOf(info.UserSetting, std::size(info.UserSetting));
  CookieText = TextOf(info.CookieText, std::size(info.CookieText));
}

void TUser::RefreshUserData() {
  TMvUser::GetUserData();
  ReadUserInfo();
}

QString TUser::GetUserDir() const {
  const QString dir = QString::fromStdString(UsersDir()) + QString::number(Uid) + '/';
  QDir().mkpath(dir);
  return dir;
}

QString TUser::GetHeadFileName() const { return GetUserDir() + HeadFileName; }

void TUser::DoLoginComplete() {
  if (GetLoginState() == lsUser) {
    UserName = FPendingUserName;
    Password = FPendingPassword;
    ReadUserInfo();
    StartHeadDownload();
  }
  FPendingUserName.clear();
  FPendingPassword.clear();
  Broadcast(WM_LOGIN_END);
}

void TUser::StartHeadDownload() {
  download::TNxDownloader::Init();
  const std::u16string url = UserSetting.toStdU16String();
  const std::u16string folder = GetUserDir().toStdU16String();
  int32_t taskId = 0;
  const int32_t created = download::TNxDownloader::CreateNewTask(url.c_str(), u"", folder.c_str(), u"", &taskId);
  HeadTaskId = taskId;
  if (created == download::kNxOk && download::TNxDownloader::StartTask(HeadTaskId) == download::kNxOk)
    HeadTimer->start();
}

void TUser::HeadTimerTimer() {
  download::NxTaskRecord record{};
  if (download::TNxDownloader::QueryTaskInfo(HeadTaskId, &record) != download::kNxOk) return;
  HeadFileName = TextOf(record.FileName, std::size(record.FileName));
  if (record.Status != download::kNxFinished) return;
  HeadTimer->stop();
  download::TNxDownloader::DeleteTask(HeadTaskId);
  HeadTaskId = 0;
  if (OnHeadDownloaded) OnHeadDownloaded();
}

TUser& GetUser() {
  // Lives with the application (freed when the program ends); made again should a test's
  // application outlive it.
  static QPointer<TUser> user;
  if (!user) {
    user = new TUser;
    user->setParent(QCoreApplication::instance());
  }
  return *user;
}

void LoginComplete() {
  TUser& user = GetUser();
  if (QThread::currentThread() == user.thread()) {
    user.DoLoginComplete();
    return;
  }
  // The module's worker waits here until the main thread has run the whole completion, message
  // windows included.
  QMetaObject::invokeMethod(&user, "DoLoginComplete", Qt::BlockingQueuedConnection);
}

}  // namespace mvgb::box
