#include "accounts/User.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <future>
#include <memory>
#include <mutex>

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

// The living TUser as the module's worker sees it, and the completions posted to it whose workers
// wait. Set and cleared on the main thread, under the mutex; the worker never makes a TUser.
std::mutex AliveMutex;
TUser* AliveUser = nullptr;
std::vector<std::shared_ptr<std::promise<void>>> WaitingCompletions;

/// Lets a waiting worker go on; under AliveMutex.
void ReleaseCompletion(const std::shared_ptr<std::promise<void>>& done) {
  const auto at = std::find(WaitingCompletions.begin(), WaitingCompletions.end(), done);
  if (at == WaitingCompletions.end()) return;
  (*at)->set_value();
  WaitingCompletions.erase(at);
}

}  // namespace

TUser::TUser() {
  HeadTimer = new QTimer(this);
  HeadTimer->setObjectName("HeadTimer");
  HeadTimer->setInterval(1000);
  connect(HeadTimer, &QTimer::timeout, this, [this] { HeadTimerTimer(); });
  const std::lock_guard lock(AliveMutex);
  AliveUser = this;
}

TUser::~TUser() {
  // A completion posted here and not yet run is dropped with this object: its worker goes on.
  const std::lock_guard lock(AliveMutex);
  if (AliveUser == this) AliveUser = nullptr;
  for (const auto& done : WaitingCompletions) done->set_value();
  WaitingCompletions.clear();
}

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

QString TUser::GetLastErrorReason() const { return FLastErrorReason; }

bool TUser::Login(const QString& userName, const QString& password) {
  // The module leaves "logging in" before the completion has run here; until then the pending
  // name and password still belong to that login.
  if (FLoggingIn) return false;
  const int32_t state = GetLoginState();
  if (state == lsLoggingIn || state == lsUser) return false;
  FLoggingIn = true;
  FLastErrorReason.clear();
  Broadcast(WM_LOGIN_BEGIN);
  FPendingUserName = userName;
  FPendingPassword = password;
  if (TMvUser::UserLogin(userName, password, &LoginComplete)) return true;
  // The module refused (an empty name or password): no login will end, so end this one here and
  // no window stays disabled. It has no reason of its own.
  FLoggingIn = false;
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
  if (!FLoggingIn) return;  // not a login of this TUser
  FLoggingIn = false;
  if (GetLoginState() == lsUser) {
    UserName = FPendingUserName;
    Password = FPendingPassword;
    ReadUserInfo();
    StartHeadDownload();
  } else {
    FLastErrorReason = TMvUser::GetLastErrorReason();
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
  {
    const std::lock_guard lock(AliveMutex);
    if (AliveUser) return *AliveUser;
  }
  // Lives with the application (freed when the program ends); made again should a test's
  // application outlive it. The constructor makes it the living one.
  auto* user = new TUser;
  user->setParent(QCoreApplication::instance());
  return *user;
}

void LoginComplete() {
  std::future<void> finished;
  {
    std::unique_lock lock(AliveMutex);
    TUser* user = AliveUser;
    if (!user) return;  // the box has gone: nobody to tell
    if (QThread::currentThread() == user->thread()) {
      // Only the main thread frees the TUser, so it stays for this call.
      lock.unlock();
      user->DoLoginComplete();
      return;
    }
    auto done = std::make_shared<std::promise<void>>();
    finished = done->get_future();
    WaitingCompletions.push_back(done);
    // Runs only while the TUser lives; should it go first, its destructor lets this worker go.
    QMetaObject::invokeMethod(
        user,
        [user, done] {
          user->DoLoginComplete();
          const std::lock_guard lock(AliveMutex);
          ReleaseCompletion(done);
        },
        Qt::QueuedConnection);
  }
  // The worker waits, outside the lock, until the main thread has run the whole completion,
  // message windows included.
  finished.wait();
}

}  // namespace mvgb::box
