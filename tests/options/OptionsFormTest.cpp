// The options window against the real configuration module, loaded from a private copy of the
// program folder: every control is saved and reloaded, the typed limits and an unknown speed
// mode follow their rules, Cancel and the folder chooser store nothing, the main window applies
// the options only after OK, and each section is photographed with its texts unclipped.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QInputMethodEvent>
#include <QtTest>

#include "BoxTestSupport.h"
#include "OptionsTestSupport.h"
#include "TestSupport.h"
#include "options/ConfigClient.h"
#include "options/OptionsForm.h"
#include "platform/BStr.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "shell/PictureButton.h"
#include "shell/ProductFolders.h"
#include "text/Json.h"

namespace mvgb {
namespace {

using box::TOptionsForm;

/// Everything the options window edits, as the configuration module answers it.
struct TSettings {
  bool autoRun = false;
  bool deleteConfirm = false;
  std::string downloadsPath;
  int32_t mode = 1;
  int32_t down = 512;
  int32_t up = 10;
  std::string gamesPath;
  bool autoInstall = false;
  bool installedTip = false;
  bool operator==(const TSettings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TSettings& s) {
  return out << "{autoRun " << s.autoRun << ", deleteConfirm " << s.deleteConfirm << ", downloads " << s.downloadsPath
             << ", mode " << s.mode << ", down " << s.down << ", up " << s.up << ", games " << s.gamesPath
             << ", autoInstall " << s.autoInstall << ", installedTip " << s.installedTip << "}";
}

class OptionsFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::BoxTestApp();
    // The module keeps nothing beside itself here, but the box binds it from its program folder:
    // a private copy, so that no test reaches into build/bin.
    box::SetProgramDirForTesting(test::CopyProgramDir());
    ASSERT_TRUE(box::ConfigModuleBound());
  }

  /// A configuration object of its own, straight from the module's export.
  static ComPtr<IMvConfig> Module() {
    static os::Library library(box::ProgramDir() + os::LibraryFileName("MvConfig"));
    const auto get = library.Function<GetConfigManagerFn>("GetConfigManager");
    IMvConfig* raw = nullptr;
    if (!get || get(&raw) != 0) return {};
    return ComPtr<IMvConfig>::Attach(raw);
  }

  static TSettings Stored() {
    const ComPtr<IMvConfig> config = Module();
    TSettings s;
    BStrHolder downloads, games;
    EXPECT_EQ(config->GetAutoRun(&s.autoRun), 0);
    EXPECT_EQ(config->GetDeleteConfirm(&s.deleteConfirm), 0);
    EXPECT_EQ(config->GetDownloadsPath(downloads.Out()), 0);
    EXPECT_EQ(config->GetSpeedLimitMode(&s.mode), 0);
    EXPECT_EQ(config->GetSpeedLimitDown(&s.down), 0);
    EXPECT_EQ(config->GetSpeedLimitUp(&s.up), 0);
    EXPECT_EQ(config->GetGamesPath(games.Out()), 0);
    EXPECT_EQ(config->GetAutoInstall(&s.autoInstall), 0);
    EXPECT_EQ(config->GetInstalledTip(&s.installedTip), 0);
    s.downloadsPath = downloads.Utf8();
    s.gamesPath = games.Utf8();
    return s;
  }

  static void Store(const TSettings& s) {
    const ComPtr<IMvConfig> config = Module();
    BStrHolder downloads(BStrFromUtf8(s.downloadsPath)), games(BStrFromUtf8(s.gamesPath));
    ASSERT_EQ(config->SetAutoRun(s.autoRun), 0);
    ASSERT_EQ(config->SetDeleteConfirm(s.deleteConfirm), 0);
    ASSERT_EQ(config->SetDownloadsPath(downloads.Get()), 0);
    ASSERT_EQ(config->SetSpeedLimitMode(s.mode), 0);
    ASSERT_EQ(config->SetSpeedLimitDown(s.down), 0);
    ASSERT_EQ(config->SetSpeedLimitUp(s.up), 0);
    ASSERT_EQ(config->SetGamesPath(games.Get()), 0);
    ASSERT_EQ(config->SetAutoInstall(s.autoInstall), 0);
    ASSERT_EQ(config->SetInstalledTip(s.installedTip), 0);
  }

  /// The settings file as the module reads it (the stored values, before any clamping).
  static text::Json StoredJson() {
    BStrHolder textValue;
    EXPECT_EQ(Module()->GetConfigText(textValue.Out()), 0);
    return text::ParseJson(textValue.Utf8()).value_or(text::Json());
  }

  /// What the window's controls show, in the same shape.
  static TSettings Shown(const TOptionsForm& form) {
    TSettings s;
    s.autoRun = form.CbxAutoStartup->isChecked();
    s.deleteConfirm = form.CbxDelConfirm->isChecked();
    s.downloadsPath = form.TxtDownloadPath->text().toStdString();
    s.mode = form.RBtnSpeedMode1->isChecked() ? 1 : form.RBtnSpeedMode3->isChecked() ? 3
           : form.RBtnSpeedMode0->isChecked() ? 0 : -1;
    s.down = form.TxtSpeedLimit->text().toInt();
    s.up = form.TxtUploadSpeedLimit->text().toInt();
    s.gamesPath = form.TxtGamesPath->text().toStdString();
    s.autoInstall = form.CbxAutoInst->isChecked();
    s.installedTip = form.CbxInstHint->isChecked();
    return s;
  }

  static void Show(TOptionsForm& form) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  /// A click where the user aims: on the box of a check box or radio button, else the middle.
  static void Click(QAbstractButton* button) {
    const bool boxed = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, boxed ? QPoint(8, button->height() / 2) : QPoint());
  }

  /// Typing: Latin letters key by key, Chinese text as an input method commits it.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QApplication::sendEvent(edit, &typed);
  }
};

TEST_F(OptionsFormTest, SavesAndReloadsEveryControl) {
  TOptionsForm form;
  Show(form);
  const TSettings fresh = Stored();
  EXPECT_EQ(Shown(form), fresh);
  EXPECT_EQ(fresh.mode, 1);
  EXPECT_FALSE(form.TxtSpeedLimit->isEnabled());  // mode 1: the limits are the engine's business

  // Every control changed by the user, then OK.
  Click(form.NavGeneral);
  Click(form.CbxAutoStartup);
  Click(form.CbxDelConfirm);
  Click(form.NavDownload);
  Type(form.TxtDownloadPath, QStringLiteral("/srv/游戏 下载/"));
  Click(form.RBtnSpeedMode0);
  EXPECT_TRUE(form.TxtSpeedLimit->isEnabled());
  EXPECT_TRUE(form.TxtUploadSpeedLimit->isEnabled());
  Type(form.TxtSpeedLimit, "300");
  Type(form.TxtUploadSpeedLimit, "200");
  Click(form.NavInstall);
  Type(form.TxtGamesPath, QStringLiteral("/srv/我的游戏/"));
  Click(form.CbxAutoInst);
  Click(form.CbxInstHint);
  Click(form.OKBtn);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  const TSettings saved{true, true, "/srv/游戏 下载/", 0, 300, 200, "/srv/我的游戏/", true, true};
  EXPECT_EQ(Stored(), saved);
  EXPECT_TRUE(os::FileExists(os::ConfigHomeDir() + "/autostart/MvGameBox.desktop"));

  // Other values stored behind the window's back show at the next showing.
  const TSettings other{false, false, "/data/downloads/", 3, 700, 2048, "/data/games/", false, true};
  Store(other);
  Show(form);
  EXPECT_EQ(Shown(form), other);
  EXPECT_FALSE(form.TxtSpeedLimit->isEnabled());
  EXPECT_FALSE(form.TxtUploadSpeedLimit->isEnabled());
  // Limits show as unsigned numbers.
  Store({false, false, "/d/", 0, -1, 2048, "/g/", false, false});
  form.hide();
  Show(form);
  EXPECT_EQ(form.TxtSpeedLimit->text(), QStringLiteral("4294967295"));
  EXPECT_TRUE(form.RBtnSpeedMode0->isChecked());
  EXPECT_TRUE(form.TxtSpeedLimit->isEnabled());
  form.reject();
}

TEST_F(OptionsFormTest, TypedLimitsAndUnknownSpeedModeFollowTheRules) {
  Store({false, false, "/d/", 3, 256, 64, "/g/", false, false});
  TOptionsForm form;
  Show(form);
  EXPECT_TRUE(form.RBtnSpeedMode3->isChecked());
  form.reject();
  // Mode 100 (downloads forbidden) has no button here: the next showing selects none.
  Store({false, false, "/d/", 100, 256, 64, "/g/", false, false});
  Show(form);
  EXPECT_FALSE(form.RBtnSpeedMode1->isChecked());
  EXPECT_FALSE(form.RBtnSpeedMode3->isChecked());
  EXPECT_FALSE(form.RBtnSpeedMode0->isChecked());
  Type(form.TxtSpeedLimit, "abc");
  Type(form.TxtUploadSpeedLimit, "abc");
  Click(form.OKBtn);
  const text::Json stored = StoredJson();
  EXPECT_EQ(stored["Settings"]["SpeedLimit"]["Mode"], 100) << stored.dump();
  EXPECT_EQ(stored["Settings"]["SpeedLimit"]["Down"], 512) << stored.dump();
  EXPECT_EQ(stored["Settings"]["SpeedLimit"]["Up"], 10) << stored.dump();

  // Numbers that are numbers are stored as typed, the upload limit without clamping.
  Show(form);
  Type(form.TxtSpeedLimit, "-20");
  Type(form.TxtUploadSpeedLimit, "5");
  Click(form.OKBtn);
  EXPECT_EQ(StoredJson()["Settings"]["SpeedLimit"]["Down"], -20);
  EXPECT_EQ(StoredJson()["Settings"]["SpeedLimit"]["Up"], 5);
}

TEST_F(OptionsFormTest, FolderChoosersFillTheBoxAndCancelStoresNothing) {
  const TSettings before{false, true, "/before/downloads/", 3, 512, 10, "/before/games/", true, false};
  Store(before);
  const std::string chosen = test::NewTempDir("folders") + "/下载目录";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(chosen)));
  TOptionsForm form;
  Show(form);
  Click(form.NavDownload);

  QString caption;
  test::WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    caption = dialog->windowTitle();
    dialog->setDirectory(QString::fromStdString(chosen));  // the user went into the folder
    static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept step, as its button runs it
  });
  Click(form.BtnSelDownloadPath);
  EXPECT_EQ(caption, QStringLiteral("请选择下载保存目录"));
  EXPECT_EQ(form.TxtDownloadPath->text().toStdString(), chosen + "/");

  Click(form.NavInstall);
  test::WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    caption = dialog->windowTitle();
    dialog->reject();
  });
  Click(form.BtnSelGamesPath);
  EXPECT_EQ(caption, QStringLiteral("请选择游戏默认安装目录"));
  EXPECT_EQ(form.TxtGamesPath->text().toStdString(), before.gamesPath);

  Click(form.CbxAutoInst);
  Click(form.CancenBtn);
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(Stored(), before);

  Show(form);  // the next showing forgets what was typed
  EXPECT_EQ(Shown(form), before);
  Click(form.NavGeneral);
  Click(form.CbxDelConfirm);
  Click(form.BtnClose);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(Stored(), before);
}

TEST_F(OptionsFormTest, MainWindowAppliesTheOptionsOnlyAfterOk) {
  Store({false, false, "/d/", 1, 512, 10, "/g/", false, false});
  test::TCountingDownloads* downloads = nullptr;
  const auto main = test::OpenMainWindow(downloads);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->findChildren<QLabel*>("TxtConfigMissing").size(), 0);  // the module is there
  EXPECT_TRUE(main->findChildren<TOptionsForm*>().isEmpty()) << "made at its first use, not at start";

  QPoint offset;
  test::WhenShown<TOptionsForm>([&](TOptionsForm* form) {
    offset = form->frameGeometry().center() - main->frameGeometry().center();
    Click(form->NavDownload);
    Click(form->RBtnSpeedMode3);
    Click(form->OKBtn);
  });
  Click(main->OptionBtn);
  EXPECT_LE(offset.manhattanLength(), 2);  // centred over the main window
  EXPECT_EQ(downloads->Applied, 1);
  EXPECT_EQ(Stored().mode, 3);

  test::WhenShown<TOptionsForm>([&](TOptionsForm* form) {
    Click(form->NavDownload);
    Click(form->RBtnSpeedMode1);
    Click(form->CancenBtn);
  });
  main->N2Click();  // the tray menu's entry
  EXPECT_EQ(downloads->Applied, 1);
  EXPECT_EQ(Stored().mode, 3);
  EXPECT_EQ(main->findChildren<TOptionsForm*>().size(), 1) << "one window, kept between showings";
}

TEST_F(OptionsFormTest, EachSectionShowsAloneWithItsTextsWholeAndTheWindowMovesByItsBody) {
  TOptionsForm form;
  Show(form);
  const std::vector<std::pair<QAbstractButton*, QWidget*>> sections = {
      {form.NavGeneral, form.GeneralLyt}, {form.NavDownload, form.DownloadLyt}, {form.NavInstall, form.InstallLyt}};
  const char* names[] = {"options-general", "options-download", "options-install"};
  // From the last section back to the first, so that every button is clicked while another is chosen.
  for (int i = 2; i >= 0; --i) {
    const auto& [button, section] = sections[static_cast<size_t>(i)];
    SCOPED_TRACE(button->objectName().toStdString());
    Click(button);
    for (const auto& [otherButton, otherSection] : sections) {
      const bool chosen = otherButton == button;
      EXPECT_EQ(otherSection->isVisible(), chosen);
      EXPECT_EQ(otherButton->isChecked(), chosen);
      EXPECT_EQ(otherButton->testAttribute(Qt::WA_TransparentForMouseEvents), chosen);
    }
    // Every text of the section fits its control.
    for (QWidget* control : section->findChildren<QWidget*>()) {
      if (!control->isVisible() || !(qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control))) continue;
      const QString text = qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                          : qobject_cast<QAbstractButton*>(control)->text();
      EXPECT_GE(control->width(), control->sizeHint().width()) << text.toStdString();
      EXPECT_GE(control->height(), control->fontMetrics().height()) << text.toStdString();
      EXPECT_TRUE(section->rect().contains(QRect(control->mapTo(section, QPoint(0, 0)), control->size())))
          << text.toStdString();
    }
    test::SaveScreenshot(&form, names[i]);
  }

  // Dragging an empty part of the window moves it; the title row and the body alike.
  for (QWidget* background : {form.GeneralLyt->parentWidget(), form.findChild<QWidget*>("TxtTitle")}) {
    SCOPED_TRACE(background->objectName().toStdString());
    const QPoint start = form.pos();
    const QPoint from(background->width() - 12, background->height() - 6);
    QTest::mousePress(background, Qt::LeftButton, {}, from);
    QTest::mouseMove(background, from + QPoint(30, 20));
    QTest::mouseRelease(background, Qt::LeftButton, {}, from + QPoint(30, 20));
    EXPECT_EQ(form.pos(), start + QPoint(30, 20));
  }
  form.reject();
}

}  // namespace
}  // namespace mvgb
