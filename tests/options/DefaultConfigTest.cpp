// The box in a program folder without the configuration module: it runs on the settings'
// default values, stores nothing, and says once in the status bar that settings cannot be saved.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <filesystem>

#include "BoxTestSupport.h"
#include "OptionsTestSupport.h"
#include "TestSupport.h"
#include "options/ConfigClient.h"
#include "options/OptionsForm.h"
#include "options/OptionsPart.h"
#include "platform/BStr.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "shell/PictureButton.h"
#include "shell/ProductFolders.h"

namespace mvgb {
namespace {

namespace fs = std::filesystem;
using box::TOptionsForm;

/// Every file named Config.txt under `root`.
std::vector<std::string> SettingsFiles(const std::string& root) {
  // recursive_directory_iterator throws filesystem_error if root does not exist, so the world
  // folder must exist before this is called.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == "Config.txt") found.push_back(entry.path().string());
  return found;
}

TEST(DefaultConfigTest, WithoutTheModuleTheBoxRunsOnDefaultsAndSaysSoOnce) {
  test::BoxTestApp();
  // This works on a private copy of the program folder. fs::remove returns false when the file is
  // absent, so the ASSERT also checks that the copy held the library.
  const std::string program = test::CopyProgramDir();
  ASSERT_TRUE(fs::remove(program + os::LibraryFileName("MvConfig")));
  box::SetProgramDirForTesting(program);

  test::TCountingDownloads* downloads = nullptr;
  const auto main = test::OpenMainWindow(downloads);
  ASSERT_TRUE(main);
  EXPECT_FALSE(box::ConfigModuleBound());
  // The notice is looked up by object name under the bottom layout; exactly one must exist.
  const auto notices = main->BottomLyt->findChildren<QLabel*>("TxtConfigMissing");
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0]->text(), box::ConfigMissingText());
  EXPECT_TRUE(notices[0]->isVisible());
  // A width at least the size hint means the notice text is not clipped.
  EXPECT_GE(notices[0]->width(), notices[0]->sizeHint().width());
  test::SaveScreenshot(main.get(), "options-module-missing");

  // The shared object answers the defaults, for every part that asks it.
  IMvConfig* config = box::GetConfig();
  ASSERT_NE(config, nullptr);
  // The starting values (-1 and true) differ from the defaults, so the tuple check fails if a
  // getter returns 0 without writing its output.
  int32_t mode = -1, down = -1, up = -1;
  bool autoInstall = true, deleteConfirm = true;
  EXPECT_EQ(config->GetSpeedLimitMode(&mode), 0);
  EXPECT_EQ(config->GetSpeedLimitDown(&down), 0);
  EXPECT_EQ(config->GetSpeedLimitUp(&up), 0);
  EXPECT_EQ(config->GetAutoInstall(&autoInstall), 0);
  EXPECT_EQ(config->GetDeleteConfirm(&deleteConfirm), 0);
  EXPECT_EQ(std::tuple(mode, down, up, autoInstall, deleteConfirm), std::tuple(1, 512, 10, false, false));
  const std::string downloadsFolder = os::BestFixedDrive() + "MvGameBox/Downloads/";
  const std::string gamesFolder = os::BestFixedDrive() + "MvGameBox/Games/";

  // The second round shows that nothing from the first round was kept: the form must again show
  // defaults, not autostart, mode 0 or a limit of 100.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The callback runs once the form appears; OptionBtnClick below opens it.
    test::WhenShown<TOptionsForm>([&](TOptionsForm* form) {
      EXPECT_FALSE(form->CbxAutoStartup->isChecked());
      EXPECT_FALSE(form->CbxDelConfirm->isChecked());
      EXPECT_EQ(form->TxtDownloadPath->text().toStdString(), downloadsFolder);
      EXPECT_TRUE(form->RBtnSpeedMode1->isChecked());
      EXPECT_EQ(form->TxtSpeedLimit->text(), QStringLiteral("512"));
      EXPECT_EQ(form->TxtUploadSpeedLimit->text(), QStringLiteral("10"));
      EXPECT_EQ(form->TxtGamesPath->text().toStdString(), gamesFolder);
      EXPECT_FALSE(form->CbxAutoInst->isChecked());
      EXPECT_FALSE(form->CbxInstHint->isChecked());
      // The user's changes go nowhere.
      QTest::mouseClick(form->CbxAutoStartup, Qt::LeftButton);
      // The download section is chosen first because its radio buttons are visible only while that
      // section is shown.
      QTest::mouseClick(form->NavDownload, Qt::LeftButton);
      QTest::mouseClick(form->RBtnSpeedMode0, Qt::LeftButton);
      form->TxtSpeedLimit->setText("100");
      QTest::mouseClick(form->OKBtn, Qt::LeftButton);
    });
    main->OptionBtnClick();
    // The count rises once per OK: 1 after the first round, 2 after the second.
    EXPECT_EQ(downloads->Applied, round + 1);  // the (default) mode is applied as after any OK
  }
  // No Config.txt anywhere and no autostart entry, even though OK was clicked twice with autostart
  // checked.
  EXPECT_EQ(SettingsFiles(test::WorldDir()), std::vector<std::string>{});
  EXPECT_FALSE(os::FileExists(os::ConfigHomeDir() + "/autostart/MvGameBox.desktop"));
  EXPECT_EQ(main->BottomLyt->findChildren<QLabel*>("TxtConfigMissing").size(), 1);
}

}  // namespace
}  // namespace mvgb
