#pragma once
// TLoginForm: the login window, made once (by the account part, at its first use) and shown
// modally on demand. It is registered for the login notices from its creation, so a login started
// elsewhere (the automatic login at start) also disables its inputs while it runs and stores the
// account as its check boxes stand when it succeeds; failures are reported only while the window
// is visible.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mvgb::box {

class TDialogBackground;

class TLoginForm : public QDialog {
  Q_OBJECT
 public:
  /// `showRegisterForm` is the main window's registration flow (the "注册账号" link).
  TLoginForm(QWidget* owner, std::function<void()> showRegisterForm);

  void LoadAccount();
  void DisableInputs();   // WM_LOGIN_BEGIN
  void LoginFinished();   // WM_LOGIN_END

  // Events of the controls.
  void BtnLoginClick();
  void CbxAutoLoginChange();
  void CbxRememberPassChange();
  void LabRegClick();

  QLabel* ImgTopBg;
  QLineEdit* TxtUserName;
  QLineEdit* TxtPassword;
  QLabel* LabReg;
  QCheckBox* CbxRememberPass;
  QCheckBox* CbxAutoLogin;
  QPushButton* BtnLogin;
  QPushButton* BtnCancel;

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow

 private:
  void FormCreate();
  void SetInputsEnabled(bool enabled);

  TDialogBackground* FBackground;
  std::function<void()> FShowRegisterForm;
};

}  // namespace mvgb::box
