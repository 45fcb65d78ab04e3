/*
 * Builds the login dialog: a borderless, fixed 368×250 window with account and password fields,
 * two check boxes, login and cancel buttons and a register link, centred on the primary screen.
 * Its last construction step registers it with TUser for the login notices, so a login started
 * anywhere disables its inputs and, on WM_LOGIN_END, re-enables them. When that login succeeds it
 * saves the account as the check boxes stand and closes accepted; when it fails it reports why,
 * but only if the window is visible. LoadAccount refills the inputs from the configuration at
 * creation and on each programmatic show.
 */
#include "accounts/LoginForm.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "accounts/PasswordDigest.h"
#include "contracts/MvUserApi.h"
#include "accounts/User.h"
#include "options/ConfigClient.h"
#include "shell/BoxMessages.h"
#include "shell/DialogFrame.h"
#include "shell/MessageBoxForm.h"
#include "shell/Resource.h"
#include "shell/StyleBook.h"
#include "shell/WindowDrag.h"

namespace mvgb::box {
namespace {

constexpr int kWidth = 368;
constexpr int kHeight = 250;
// The colour every static label made by NewText is drawn in.
const QColor kText("#FF333333");

QLabel* NewText(const QString& text, QWidget* parent, const QRect& at) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(at);
  SetTextColour(label, kText);
  return label;
}

QLineEdit* NewEdit(const char* name, QWidget* parent, const QRect& at) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(at);
  return edit;
}

QPushButton* NewButton(const char* name, const QString& text, QWidget* parent, const QRect& at) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(at);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// FormCreate runs last because the notice handler it registers and LoadAccount both use the
// inputs, which exist only from here on.
TLoginForm::TLoginForm(QWidget* owner, std::function<void()> showRegisterForm)
    : QDialog(owner), FShowRegisterForm(std::move(showRegisterForm)) {
  setObjectName("LoginForm");
  setWindowTitle(QStringLiteral("登录"));
  MakeBorderless(this);
  setFixedSize(kWidth, kHeight);
  FBackground = new TDialogBackground(this, 0, 0);
  FBackground->setObjectName("Background");
  ImgTopBg = new QLabel(FBackground);
  ImgTopBg->setObjectName("ImgTopBg");
  ImgTopBg->setGeometry(1, 1, kWidth - 2, 90);
  ImgTopBg->setScaledContents(true);

  NewText(QStringLiteral("账号"), FBackground, {40, 108, 40, 26});
  TxtUserName = NewEdit("TxtUserName", FBackground, {84, 108, 190, 26});
  LabReg = NewText(QStringLiteral("<a href=\"#reg\">注册账号</a>"), FBackground, {284, 108, 70, 26});
  LabReg->setObjectName("LabReg");
  LabReg->setCursor(Qt::PointingHandCursor);
  NewText(QStringLiteral("密码"), FBackground, {40, 144, 40, 26});
  TxtPassword = NewEdit("TxtPassword", FBackground, {84, 144, 190, 26});
  TxtPassword->setEchoMode(QLineEdit::Password);
  CbxRememberPass = new QCheckBox(QStringLiteral("记住密码"), FBackground);
  CbxRememberPass->setObjectName("CbxRememberPass");
  CbxRememberPass->setGeometry(84, 178, 90, 22);
  CbxAutoLogin = new QCheckBox(QStringLiteral("自动登录"), FBackground);
  CbxAutoLogin->setObjectName("CbxAutoLogin");
  CbxAutoLogin->setGeometry(184, 178, 90, 22);
  BtnLogin = NewButton("BtnLogin", QStringLiteral("登录"), FBackground, {168, 212, 80, 26});
  BtnCancel = NewButton("BtnCancel", QStringLiteral("取消"), FBackground, {264, 212, 80, 26});
  BtnLogin->setDefault(true);

  connect(BtnLogin, &QPushButton::clicked, this, [this] { BtnLoginClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(CbxAutoLogin, &QCheckBox::toggled, this, [this] { CbxAutoLoginChange(); });
  connect(CbxRememberPass, &QCheckBox::toggled, this, [this] { CbxRememberPassChange(); });
  // linkActivated fires on a click of the anchor in LabReg's rich text.
  connect(LabReg, &QLabel::linkActivated, this, [this] { LabRegClick(); });
  auto* drag = new TWindowDrag(this, FBackground);  // BackgroundMouseDown
  drag->Watch(ImgTopBg);

  MyStyle().Apply(this);
  FBackground->ApplyStyle(MyStyle());  // "BgStrokeColor", "BgFillColor"
  FBackground->setGeometry(rect());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->availableGeometry();
    // Centres on the available desktop, e.g. a 1920-wide area at left 0 gives x = (1920 - 368) / 2
    // = 776.
    move(desk.left() + (desk.width() - width()) / 2, desk.top() + (desk.height() - height()) / 2);
  }
  FormCreate();
}

void TLoginForm::FormCreate() {
  TLoginForm* self = this;
  // Both notices arrive through this one handler, which picks its action by message; other
  // messages are ignored.
  GetUser().AddWindow(this, [self](uint32_t message) {
    if (message == WM_LOGIN_BEGIN) self->DisableInputs();
    if (message == WM_LOGIN_END) self->LoginFinished();
  });
  // Starts from the design picture only while no resources are loaded; LoadPicture is called in
  // either case.
  QPixmap top = TResource::Loaded() ? QPixmap() : TResource::DesignPicture("BG_LOGINFORM");
  TResource::LoadPicture(top, "BG_LOGINFORM");
  ImgTopBg->setPixmap(top);
  LoadAccount();
}

void TLoginForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, e.g. restoring a minimised window; skipping
  // them keeps what the user has typed.
  if (!event->spontaneous()) LoadAccount();
}

void TLoginForm::LoadAccount() {
  const QString password = ReadConfigText(&IMvConfig::GetPassword);
  TxtUserName->setText(ReadConfigText(&IMvConfig::GetUserName));
  TxtPassword->setText(password);
  // The remember box mirrors whether a password is stored: an empty stored password leaves it
  // unchecked.
  CbxRememberPass->setChecked(!password.isEmpty());
  if (ReadConfigBool(&IMvConfig::GetAutoLogin)) {
    CbxAutoLogin->setChecked(true);
    TxtPassword->setText(password);
  }
}

// Together with CbxRememberPassChange this keeps "auto login implies remember password". Each
// handler only ever moves the other box in the direction it already allows, so the toggled signals
// settle after one round.
void TLoginForm::CbxAutoLoginChange() {
  if (CbxAutoLogin->isChecked()) CbxRememberPass->setChecked(true);
}

void TLoginForm::CbxRememberPassChange() {
  if (!CbxRememberPass->isChecked()) CbxAutoLogin->setChecked(false);
}

void TLoginForm::BtnLoginClick() {
  if (TxtUserName->text().isEmpty()) {
    ShowMessageBox(this, QStringLiteral("错误"), QStringLiteral("请输入您的账号"), mbOK);
    return;
  }
  if (TxtPassword->text().isEmpty()) {
    ShowMessageBox(this, QStringLiteral("错误"), QStringLiteral("请输入您的密码"), mbOK);
    return;
  }
  // TUser receives what LoginPassword makes of the typed text, not the text itself.
  GetUser().Login(TxtUserName->text(), LoginPassword(TxtPassword->text()));
}

void TLoginForm::SetInputsEnabled(bool enabled) {
  // LabReg is not in this list, so the register link stays usable while a login runs.
  for (QWidget* input : std::initializer_list<QWidget*>{TxtUserName, TxtPassword, CbxAutoLogin, CbxRememberPass,
                                                        BtnLogin, BtnCancel})
    input->setEnabled(enabled);
}

void TLoginForm::DisableInputs() { SetInputsEnabled(false); }

void TLoginForm::LoginFinished() {
  SetInputsEnabled(true);
  TUser& user = GetUser();
  if (user.GetLoginState() == lsUser) {
    // Each later write comes before `&& saved`, so every setting is still written after an earlier
    // failure; `saved` ends true only if all writes succeeded.
    bool saved = WriteConfigText(&IMvConfig::SetUserName, user.UserName);
    // Only the digest is ever stored: the password typed here never reaches TUser.
    if (CbxRememberPass->isChecked() || CbxAutoLogin->isChecked())
      saved = WriteConfigText(&IMvConfig::SetPassword, user.Password) && saved;
    // An unchecked remember box clears any stored password, including one written just above.
    if (!CbxRememberPass->isChecked()) saved = WriteConfigText(&IMvConfig::SetPassword, QString()) && saved;
    saved = WriteConfigBool(&IMvConfig::SetAutoLogin, CbxAutoLogin->isChecked()) && saved;
    // The account is signed in either way; the user learns that it will not be remembered.
    if (!saved && isVisible()) ShowMessageBox(this, QStringLiteral("错误"), QStringLiteral("保存设置失败"), mbOK);
    // done() closes the dialog and ends a running exec with Accepted.
    done(QDialog::Accepted);
    return;
  }
  // A failure with the window hidden, such as the automatic login at start, is not reported.
  if (!isVisible()) return;
  const QString reason = user.GetLastErrorReason();
  ShowMessageBox(this, QStringLiteral("登录失败"), reason.isEmpty() ? QStringLiteral("未知异常") : reason, mbOK);
}

void TLoginForm::LabRegClick() {
  if (FShowRegisterForm) FShowRegisterForm();
}

}  // namespace mvgb::box
