#pragma once
// The main window's account part: the account area (name, level badge and head picture, or the
// login and register buttons), the automatic or guest login at the first show, the head click
// that logs out, the five-minute refresh of the account figures, and the login window. The login
// window is made at its first use: the first login notice or the first time it is shown.
#include <QObject>

#include "shell/MainFormParts.h"

namespace mvgb::box {

class TLoginForm;
class TRegForm;

class TAccountPart : public QObject, public IAccountPart {
  Q_OBJECT
 public:
  ~TAccountPart() override;
  void Attach(TMainForm& form) override;
  void FirstShow() override;
  void LoginStarted() override;
  void LoginEnded() override;

  void ShowUserInfo();
  void ShowLoggedOut();
  void LoadUserHead();
  /// The registration window, modal over the main window; a registration the page reports
  /// signs the new account in unless an account is signed in already.
  void ShowRegisterForm();
  /// Shows the login window modally over the desktop.
  void ShowLoginForm();

  // Events of the account area.
  void BitmapStateButton1Click();
  void BitmapStateButton2Click();
  void ImgUserHeadClick();
  void TimerGetUserDataTimer();

  /// The login window, created now when it does not exist yet (null before Attach).
  TLoginForm* LoginForm();
  /// The registration window while one exists.
  TRegForm* RegForm() const { return FRegForm; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowSignedIn();
  void ShowSignedOutPanel();

  TMainForm* FForm = nullptr;
  TLoginForm* FLoginForm = nullptr;  // owned by the main window once made
  TRegForm* FRegForm = nullptr;      // at most one, made for each registration
};

}  // namespace mvgb::box
