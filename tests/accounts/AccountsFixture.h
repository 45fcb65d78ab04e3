#pragma once
// The fixture of the accounts tests: one fake account server and one copy of the program folder
// per test process, holding the user-service module's test build (a known disk serial, not a
// virtual machine) pointed at that server, the configuration module and the download library.
// The module and TUser are process-wide, so every test starts signed out with no saved account
// and the server's default replies.
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <memory>

#include "FakeAccountServer.h"
#include "LocalHttpServer.h"
#include "shell/MainForm.h"

namespace mvgb::box {
class TAccountPart;
}

namespace mvgb::test {

class AccountsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  /// The main window with the account part only, shown (its first show runs the start login).
  std::unique_ptr<box::TMainForm> OpenMainWindow();
  /// The saved account, as the configuration module stores it.
  static void SaveAccount(const QString& name, const QString& password, bool autoLogin);
  static QString SavedName();
  static QString SavedPassword();
  static bool SavedAutoLogin();
  /// Waits until no login runs and the main thread has handled the last completion.
  static bool WaitForLoginState(int state);
  /// The server's account name and password digest.
  static QString Name();
  static QString Digest();

  static FakeAccountServer* Server;  // lives until the process ends
  /// The content server: the sign-up page "/my/" (its loads counted) and "/other.html".
  static LocalHttpServer* Pages;
  static std::atomic<int> SignUpLoads;
  box::TAccountPart* Part = nullptr;
};

/// Both pictures have the same pixels.
bool SamePicture(const QPixmap& a, const QPixmap& b);
/// The skin picture of that name, as the box loads it.
QPixmap Skin(const QString& name);

}  // namespace mvgb::test
