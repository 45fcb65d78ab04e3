#include "accounts/AccountPart.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "accounts/LevelBadge.h"
#include "accounts/LoginForm.h"
#include "accounts/MvUser.h"
#include "accounts/PasswordDigest.h"
#include "accounts/RegForm.h"
#include "contracts/MvUserApi.h"
#include "accounts/User.h"
#include "options/ConfigClient.h"
#include "platform/WindowMessages.h"
#include "shell/MainForm.h"
#include "shell/Resource.h"

namespace mvgb::box {
namespace {

QPixmap SkinPicture(const QString& name) {
  QPixmap bitmap = TResource::Loaded() ? QPixmap() : TResource::DesignPicture(name);
  TResource::LoadPicture(bitmap, name);
  return bitmap;
}

}  // namespace

TAccountPart::~TAccountPart() = default;

void TAccountPart::Attach(TMainForm& form) {
  FForm = &form;
  TUser& user = GetUser();
  // The notices reach the main window through its window procedure, as any message does.
  TMainForm* window = &form;
  user.AddWindow(window, [window](uint32_t message) {
    os::WindowMessage m;
    m.msg = message;
    window->WndProc(m);
  });
  // TUser outlives the window: a picture that arrives after the window has gone is not shown.
  user.OnHeadDownloaded = [part = QPointer<TAccountPart>(this)] {
    if (part) part->LoadUserHead();
  };
  connect(form.BitmapStateButton1, &QAbstractButton::clicked, this, [this] { BitmapStateButton1Click(); });
  connect(form.BitmapStateButton2, &QAbstractButton::clicked, this, [this] { BitmapStateButton2Click(); });
  form.ImgUserHead->installEventFilter(this);
  connect(form.TimerGetUserData, &QTimer::timeout, this, [this] { TimerGetUserDataTimer(); });
}

void TAccountPart::FirstShow() {
  if (ReadConfigBool(&IMvConfig::GetAutoLogin))
    GetUser().Login(ReadConfigText(&IMvConfig::GetUserName), ReadConfigText(&IMvConfig::GetPassword));
  else
    TMvUser::GuestLogin();  // a guest that cannot sign in stays signed out
}

TLoginForm* TAccountPart::LoginForm() {
  if (!FLoginForm && FForm) FLoginForm = new TLoginForm(FForm, [this] { ShowRegisterForm(); });
  return FLoginForm;
}

// The login window takes part in every login, also one started elsewhere (it disables its inputs
// and stores the account when a login succeeds). Made at the first notice, it registers for the
// next ones itself, right after the main window as it would have at start; the notice that made
// it reaches it here, after the main window's own share, as the next in line.
void TAccountPart::LoginStarted() {
  FForm->LoginedLyt->hide();
  if (!FLoginForm) LoginForm()->DisableInputs();
}

void TAccountPart::LoginEnded() {
  if (GetUser().GetLoginState() != lsUser) {
    ShowLoggedOut();
  } else {
    ShowSignedIn();
    FForm->TxtUserName->setText(GetUser().UserName);
  }
  if (!FLoginForm) LoginForm()->LoginFinished();
}

void TAccountPart::ShowSignedIn() {
  ShowUserInfo();
  FForm->NotLoginLyt->hide();
  FForm->LoginedLyt->show();
}

void TAccountPart::ShowSignedOutPanel() {
  FForm->LoginedLyt->hide();
  FForm->NotLoginLyt->show();
  FForm->ImgUserHead->setPixmap(SkinPicture("DEFAULT_HEAD"));
}

void TAccountPart::ShowUserInfo() {
  const TUser& user = GetUser();
  FForm->TxtUserName->setText(user.UserName);
  const TLevelBadge badge = LevelBadge(user.UserClass);
  FForm->TxtLevel->setText(LevelText(user.UserClass));
  FForm->TxtLevel->setVisible(badge.ShowsNumber);
  FForm->ImgLevel->setPixmap(SkinPicture(badge.Picture));
}

void TAccountPart::ShowLoggedOut() { ShowSignedOutPanel(); }

void TAccountPart::LoadUserHead() {
  const QString file = GetUser().GetHeadFileName();
  if (!QFileInfo(file).isFile()) return;
  QPixmap head;
  if (head.load(file)) FForm->ImgUserHead->setPixmap(head);
}

void TAccountPart::ShowRegisterForm() {
  if (!FRegForm) FRegForm = new TRegForm(FForm);
  const QRect over = FForm->frameGeometry();
  FRegForm->move(over.left() + (over.width() - FRegForm->width()) / 2,
                 over.top() + (over.height() - FRegForm->height()) / 2);
  const bool registered = FRegForm->exec() == QDialog::Accepted;
  const QString name = FRegForm->RegUserName;
  // The page hands over the password in clear; only its digest goes on, whatever its length.
  const QString digest = registered ? PasswordDigest(FRegForm->RegPassword) : QString();
  // Every registration gets a fresh window and a freshly loaded page.
  delete FRegForm;
  FRegForm = nullptr;
  if (registered && GetUser().GetLoginState() != lsUser) GetUser().Login(name, digest);
}

void TAccountPart::ShowLoginForm() {
  TLoginForm* login = LoginForm();
  if (login && !login->isVisible()) login->exec();
}

void TAccountPart::BitmapStateButton1Click() {
  if (GetUser().GetLoginState() != lsUser) ShowLoginForm();
}

void TAccountPart::BitmapStateButton2Click() { ShowRegisterForm(); }

void TAccountPart::ImgUserHeadClick() {
  TUser& user = GetUser();
  if (user.GetLoginState() != lsUser) {
    ShowLoginForm();
    return;
  }
  // Only a logout the server confirmed changes the area.
  if (user.Logout()) ShowLoggedOut();
}

void TAccountPart::TimerGetUserDataTimer() {
  GetUser().RefreshUserData();
  if (GetUser().GetLoginState() == lsUser)
    ShowSignedIn();
  else
    ShowSignedOutPanel();
}

bool TAccountPart::eventFilter(QObject* watched, QEvent* event) {
  if (FForm && watched == FForm->ImgUserHead && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      FForm->ImgUserHead->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    ImgUserHeadClick();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace mvgb::box
