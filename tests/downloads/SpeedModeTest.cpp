// The speed modes against a stand-in engine that records the calls made of it: the pop-up's
// entries store the mode and set the engine, the custom-limit window stores what it parses
// (512 and 10 KB/s for texts that are no number) and applies it, the options' OK applies the
// stored mode; the status bar follows. The pop-up and the window are photographed.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "OptionsTestSupport.h"
#include "TestSupport.h"
#include "downloads/CustomSpeedForm.h"
#include "downloads/DownloadsPart.h"
#include "downloads/SpeedModes.h"
#include "options/ConfigClient.h"
#include "shell/PictureButton.h"

namespace mvgb {
namespace {

namespace fs = std::filesystem;

class SpeedModes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Log = test::NewTempDir("recorder") + "/calls.txt";
    qputenv("MVGB_RECORDER_LOG", QByteArray::fromStdString(Log));
    test::PrepareDownloadsWorld([](const std::string& copy) {
      fs::copy_file(test::TestProgramDir() + "recorder/libdownload_engine.so", copy + "libdownload_engine.so",
                    fs::copy_options::overwrite_existing);
    });
  }
  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    Form = test::OpenBox();
    ASSERT_TRUE(Form);
    ASSERT_TRUE(box::EnsureDownloadEngine());
    test::WriteFile(Log, "");  // from here on: the calls of the step under test
  }
  static std::string Calls() { return test::ReadFile(Log); }
  /// Runs `act` on the custom-limit window once it shows (it is modal).
  static void WhenCustomFormShown(std::function<void(box::TCustomSpeedForm*)> act) {
    test::WhenShownWidget(
        [] { return QApplication::activeModalWidget(); },
        [act](QWidget* w) {
          auto* form = qobject_cast<box::TCustomSpeedForm*>(w);
          ASSERT_NE(form, nullptr);
          act(form);
        });
  }
  static inline std::string Log;
  std::unique_ptr<box::TMainForm> Form;
};

TEST_F(SpeedModes, PopupEntriesStoreTheModeAndSetTheEngine) {
  const struct {
    QPushButton* box::TMainForm::*button;
    int mode;
    const char* calls;
    const char* text;
  } cases[] = {
      {&box::TMainForm::BtnSetSpeedMode3, 3, "cancel_speed_limit\nset_speed_limit_mode 3\n", "智能上网"},
      {&box::TMainForm::BtnSetSpeedMode100, 100,
       "cancel_speed_limit\nset_speed_limit_mode 0\nset_speed_limit 0\nset_upload_speed_limit 0 0\n", "禁止下载"},
      {&box::TMainForm::BtnSetSpeedMode1, 1, "cancel_speed_limit\nset_speed_limit_mode 1\n", "下载优先"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::WriteFile(Log, "");
    Form->BtnSetSpeed2->click();
    ASSERT_TRUE(test::WaitUntil([&] { return Form->PopupSpeed->isVisible(); }));
    if (c.mode == 3) test::SaveScreenshot(Form->PopupSpeed, "downloads_speed_popup");
    (Form.get()->*c.button)->click();
    EXPECT_FALSE(Form->PopupSpeed->isVisible());
    EXPECT_EQ(box::ReadConfigInteger(&IMvConfig::GetSpeedLimitMode, -1), c.mode);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(Form->TextSpeed->text(), QString::fromUtf8(c.text));
  }
}

TEST_F(SpeedModes, TheCustomLimitWindowStoresWhatItParsesAndApplies) {
  const struct {
    const char* down;
    const char* up;
    int32_t storedDown, storedUp;
  } cases[] = {{"abc", "abc", 512, 10}, {"2048", "100", 2048, 100}, {"-5", "", 512, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.down);
    test::WriteFile(Log, "");
    WhenCustomFormShown([&](box::TCustomSpeedForm* form) {
      if (std::string(c.down) == "abc") test::SaveScreenshot(form, "downloads_custom_speed");
      form->TxtSpeed->setText(QString::fromUtf8(c.down));
      form->TxtUploadSpeed->setText(QString::fromUtf8(c.up));
      form->BtnOk->click();
    });
    Form->BtnSetSpeedMode0->click();
    EXPECT_EQ(box::ReadConfigInteger(&IMvConfig::GetSpeedLimitMode, -1), 0);
    EXPECT_EQ(box::ReadConfigInteger(&IMvConfig::GetSpeedLimitDown, -1), c.storedDown);
    // The configuration keeps upload limits within 10..2048.
    EXPECT_EQ(box::ReadConfigInteger(&IMvConfig::GetSpeedLimitUp, -1), c.storedUp);
    EXPECT_EQ(Calls(), "cancel_speed_limit\nset_speed_limit_mode 0\nset_speed_limit " + std::to_string(c.storedDown) +
                           "\nset_upload_speed_limit " + std::to_string(c.storedUp) + " " +
                           std::to_string(c.storedUp) + "\n");
    EXPECT_EQ(Form->TextSpeed->text(), QStringLiteral("自定义限速"));
  }

  // Cancel and the close button store and apply nothing; the window shows the stored limits.
  for (bool viaClose : {false, true}) {
    test::WriteFile(Log, "");
    box::GetConfig()->SetSpeedLimitMode(1);
    WhenCustomFormShown([viaClose](box::TCustomSpeedForm* form) {
      EXPECT_EQ(form->TxtSpeed->text(), "512");
      EXPECT_EQ(form->TxtUploadSpeed->text(), "10");
      form->TxtSpeed->setText("99");
      if (viaClose)
        form->BtnClose->click();
      else
        form->BtnCancel->click();
    });
    Form->BtnSetSpeedMode0->click();
    EXPECT_EQ(box::ReadConfigInteger(&IMvConfig::GetSpeedLimitMode, -1), 1);
    EXPECT_EQ(box::ReadConfigInteger(&IMvConfig::GetSpeedLimitDown, -1), 512);
    EXPECT_EQ(Calls(), "");
  }
}

TEST_F(SpeedModes, OptionsOkAppliesTheStoredMode) {
  box::GetConfig()->SetSpeedLimitMode(100);
  Form->Parts().Downloads->OptionsApplied();
  EXPECT_EQ(Calls(), "cancel_speed_limit\nset_speed_limit_mode 0\nset_speed_limit 0\nset_upload_speed_limit 0 0\n");
  EXPECT_EQ(Form->TextSpeed->text(), QStringLiteral("禁止下载"));
  // An unknown stored mode applies nothing and leaves the display.
  test::WriteFile(Log, "");
  box::GetConfig()->SetSpeedLimitMode(7);
  Form->Parts().Downloads->OptionsApplied();
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Form->TextSpeed->text(), QStringLiteral("禁止下载"));
  box::GetConfig()->SetSpeedLimitMode(1);
}

}  // namespace
}  // namespace mvgb
