#pragma once
// TUser: the signed-in account as the box sees it. One instance (GetUser), made and living on the
// main thread until the program ends. It starts account logins through the user-service module,
// tells the registered windows when a login begins and ends (WM_LOGIN_BEGIN, WM_LOGIN_END, sent
// in registration order and handled before the next one gets it), keeps the figures of the last
// ReadUserInfo and fetches the head picture through the download library.
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
class QWidget;

namespace mvgb::box {

class TUser : public QObject {
  Q_OBJECT
 public:
  /// How a registered window receives a login notice (its window procedure).
  using TNoticeHandler = std::function<void(uint32_t message)>;

  TUser();
  ~TUser() override;

  QTimer* HeadTimer = nullptr;  // 1000 ms, disabled until a head picture download runs
  QString UserName;
  QString Password;  // the 32-digit digest as sent to the module
  int32_t Uid = 0;
  uint8_t UserClass = 0;
  int32_t Points = 0;
  int32_t NextExp = 0;
  QString UserSetting;  // address of the head picture
  int32_t HeadTaskId = 0;
  QString HeadFileName;
  std::function<void()> OnHeadDownloaded;
  QString CookieText;

  /// Registers `window` for the login notices unless it is registered already. The entry ends
  /// with the window.
  void AddWindow(QWidget* window, TNoticeHandler handler);
  /// Sends `message` to every registered window, one after the other.
  void Broadcast(uint32_t message);

  int32_t GetLoginState() const;
  /// Why the last account login failed; empty when the module gave no reason or refused to start.
  QString GetLastErrorReason() const;
  /// Starts an account login with the password's digest; false when none was started, also while
  /// an earlier login has not yet ended on the main thread.
  bool Login(const QString& userName, const QString& password);
  /// True from a started login until its DoLoginComplete has run.
  bool LoggingIn() const { return FLoggingIn; }
  bool Logout();
  void ReadUserInfo();
  void RefreshUserData();
  /// The per-account folder "Users/<Uid>/" of the product data folder, created when missing.
  QString GetUserDir() const;
  QString GetHeadFileName() const;

  /// Runs on the main thread after every account login.
  Q_INVOKABLE void DoLoginComplete();

 private:
  void HeadTimerTimer();
  void StartHeadDownload();

  struct TWindowEntry {
    QPointer<QWidget> Window;
    TNoticeHandler Handler;
  };
  std::vector<TWindowEntry> Windows;
  QString FPendingUserName;
  QString FPendingPassword;
  QString FLastErrorReason;
  bool FLoggingIn = false;
};

/// The one TUser, created at the first call; main thread only.
TUser& GetUser();

/// What the box hands the module as the login's completion routine: runs DoLoginComplete on the
/// main thread and returns only when it has finished there, or at once (or as soon as it goes)
/// when no TUser lives. It never makes a TUser.
void LoginComplete();

}  // namespace mvgb::box
