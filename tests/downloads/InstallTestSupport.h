#pragma once
// The world of the install hand-off's tests: the download manager's world with a private games
// folder, empty lists and game records, game packages made by the test, and the tips shown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/MainForm.h"

namespace mvgb::box {
class TDownloadedItem;
class TDownloadsPart;
class TTipForm;
}  // namespace mvgb::box

namespace mvgb::test {

/// A zip game package whose RunGame.ini names `softId` and `name` and the program bin\game.exe
/// (`program`: its bytes, by default some that are no program file).
std::string GamePackage(int softId, const std::string& name, const std::string& program = std::string(4096, 'g'));
/// A zip archive of (path, contents) files.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& files);
/// Waits for a tip window to be shown; null when none came.
box::TTipForm* WaitForTip();
void CloseTips();

class InstallFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareInstallWorld(); }
  static void PrepareInstallWorld(const std::function<void(const std::string& copy)>& prepareCopy = {});
  void SetUp() override;
  void TearDown() override;

  box::TDownloadsPart& Part();
  /// A finished row (and its record) for a package written into the downloads folder.
  box::TDownloadedItem* AddFinished(int id, const std::string& fileName, const std::string& bytes);
  /// Waits until the row's installation has been handled; false after the timeout.
  static bool WaitInstalled(box::TDownloadedItem* row);
  /// Shows the finished list in the download layer and saves a picture of the window.
  void ScreenshotFinishedList(const QString& name);
  /// The games folder (with a trailing '/').
  static const std::string& Games();

  std::unique_ptr<box::TMainForm> Form;
};

}  // namespace mvgb::test
