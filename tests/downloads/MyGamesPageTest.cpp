// 我的游戏 as the box shows it: the main window's home tab, with the content server down, falls
// back to the local home page, and the test presses that page's own buttons. A game installed
// through its finished download is listed; 编辑 opens the box's editing window, and the page shows
// the saved name; 开始游戏 starts the program with the saved parameters as a real process, the
// page then shows when it was last started and, once the process has ended, how long it ran;
// 卸载 asks first, and only a yes removes the game's folder, its record, its play time and its card.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "InstallTestSupport.h"
#include "OptionsTestSupport.h"
#include "TestSupport.h"
#include "broker/BrokerClient.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadedItem.h"
#include "downloads/DownloadsPart.h"
#include "games/GamePlayClock.h"
#include "options/EditGameForm.h"
#include "options/OptionsPart.h"
#include "shell/MessageBoxForm.h"
#include "shell/MvCore.h"
#include "shell/pageapi/PageApi.h"
#include "shell/tabs/BrowserTabs.h"

namespace mvgb {
namespace {

namespace fs = std::filesystem;
using box::TDownloadedItem;
using box::TGamePlayClock;

// The game: tells its process id into the file named by its first argument, then runs until a
// line comes through the pipe named by its second.
constexpr const char* kGameScript = "#!/bin/sh\necho $$ > \"$1\"\nread line < \"$2\"\n";

class MyGamesPage : public test::InstallFixture {
 protected:
  void SetUp() override {
    // Nothing listens on port 1: the home tab falls back to the local page.
    const std::string deploy = test::NewTempDir("deploy") + "/Deploy.ini";
    test::WriteFile(deploy, "[Servers]\nContent=http://127.0.0.1:1\nAccount=http://127.0.0.1:1\n");
    setenv("MVGB_DEPLOY_INI", deploy.c_str(), 1);
    TGamePlayClock::Instance().SetClock([this] { return FClockMs; });
    ASSERT_TRUE(box::TMvCore::Load());  // as the box's start-up does: the pages' requests go through it
    InstallFixture::SetUp();
  }
  void TearDown() override {
    InstallFixture::TearDown();
    TGamePlayClock::Instance().SetClock({});
    unsetenv("MVGB_DEPLOY_INI");
  }
  std::unique_ptr<box::TMainForm> OpenForm() override {
    box::TMainFormParts parts;
    auto tabs = std::make_unique<box::TBrowserTabs>();
    FTabs = tabs.get();
    parts.Tabs = std::move(tabs);
    parts.Downloads = std::make_unique<box::TDownloadsPart>();
    parts.PageApi = std::make_unique<box::TPageApi>();
    parts.Games = std::make_unique<box::TOptionsPart>();
    auto form = std::make_unique<box::TMainForm>(std::move(parts), [] { return false; });
    form->resize(1000, 640);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
  }

  QWebEnginePage* Home() const { return FTabs->HomeBrowser() ? FTabs->HomeBrowser()->page() : nullptr; }
  /// The value of a script in the home page (null when there is no answer).
  QVariant Run(const QString& script) {
    QWebEnginePage* page = Home();
    if (!page) return {};
    auto answer = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [answer](const QVariant& value) { *answer = value; });
    test::WaitUntil([&] { return answer->has_value(); });
    return answer->value_or(QVariant());
  }
  /// The text of a part of the game's card, empty when there is none.
  QString CardText(int id, const QString& part) {
    return Run(QStringLiteral("(function () { var e = document.querySelector('[data-id=\"%1\"] %2');"
                              " return e ? e.textContent : ''; })()")
                   .arg(id)
                   .arg(part))
        .toString();
  }
  void Click(int id, const QString& button) {
    Run(QStringLiteral("document.querySelector('[data-id=\"%1\"] %2').click(); 1").arg(id).arg(button));
  }
  static std::optional<text::Json> Stored(int64_t id) {
    for (const text::Json& r : broker::QueryTable("ExeGame"))
      if (text::JsonInt(r, "id") == id) return r;
    return std::nullopt;
  }

  box::TBrowserTabs* FTabs = nullptr;
  int64_t FClockMs = 5'000'000;
};

TEST_F(MyGamesPage, StartEditAndUninstallThroughThePagesOwnButtons) {
  const std::string run = test::NewTempDir("run");
  const std::string pidFile = run + "/pid", release = run + "/release";
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  TDownloadedItem* row = AddFinished(601, "Play.zip", test::GamePackage(601, "弹球大战", kGameScript));
  ASSERT_NE(row, nullptr);
  row->Install();
  ASSERT_TRUE(WaitInstalled(row));
  const std::string folder = Games() + "Play/";
  ASSERT_TRUE(fs::exists(folder + "bin/game.exe"));

  // Listed, never played.
  Form->ShowPage(1, 0);
  ASSERT_TRUE(test::WaitUntil([&] { return CardText(601, ".name") == QStringLiteral("弹球大战"); }));
  EXPECT_EQ(CardText(601, ".last"), QStringLiteral("还没玩过"));

  // 编辑: the box's window shows the record; what it saves, the page shows by itself.
  bool edited = false;
  test::WhenShown<box::TEditGameForm>([&](box::TEditGameForm* form) {
    EXPECT_EQ(form->EdtGameName->text(), QStringLiteral("弹球大战"));
    EXPECT_EQ(form->EdtFullPath->text(), QString::fromStdString(folder + "bin/game.exe"));
    form->EdtGameName->setText(QStringLiteral("弹球大战 2"));
    form->EdtArguments->setText(QString::fromStdString("\"" + pidFile + "\" \"" + release + "\""));
    test::SaveScreenshot(form, "my_games_edit");
    QTest::mouseClick(form->BtnOK, Qt::LeftButton);
    edited = true;
  });
  Click(601, "button.edit");
  ASSERT_TRUE(test::WaitUntil([&] { return edited; }));
  EXPECT_TRUE(test::WaitUntil([&] { return CardText(601, ".name") == QStringLiteral("弹球大战 2"); }));
  ASSERT_TRUE(Stored(601));
  EXPECT_EQ(text::JsonString(*Stored(601), "parameters"), "\"" + pidFile + "\" \"" + release + "\"");

  // 开始游戏: the program runs as a process of its own, with the saved parameters, for `ms` on the
  // clock; then it ends.
  const auto play = [&](int64_t ms) {
    fs::remove(pidFile);
    const int64_t before = box::LocalClockSeconds();
    Click(601, "> button");
    ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(pidFile); }));
    const int writer = open(release.c_str(), O_WRONLY);  // waits until the game reads: its id is written
    ASSERT_GE(writer, 0);
    const std::string pid = test::ReadFile(pidFile);
    ASSERT_FALSE(pid.empty());
    const std::string command = test::ReadFile("/proc/" + pid.substr(0, pid.size() - 1) + "/cmdline");
    EXPECT_NE(command.find(folder + "bin/game.exe"), std::string::npos) << command;
    EXPECT_EQ(TGamePlayClock::Instance().Running(), 1);
    const std::optional<text::Json> started = Stored(601);
    ASSERT_TRUE(started);
    EXPECT_GE(text::JsonInt(*started, "laststartTime"), before);
    EXPECT_LE(text::JsonInt(*started, "laststartTime"), box::LocalClockSeconds());
    EXPECT_EQ(text::JsonString(*started, "name"), "弹球大战 2");
    EXPECT_TRUE(test::WaitUntil([&] { return CardText(601, ".last").startsWith(QStringLiteral("上次 ")); }));
    FClockMs += ms;
    ASSERT_EQ(write(writer, "quit\n", 5), 5);
    close(writer);
    ASSERT_TRUE(test::WaitUntil([&] { return TGamePlayClock::Instance().Running() == 0; }));
  };
  play(3'725'000);  // 1 h 2 min 5 s
  EXPECT_EQ(TGamePlayClock::PlaySeconds()[601], 3725);
  EXPECT_TRUE(test::WaitUntil([&] { return CardText(601, ".total") == QStringLiteral("共玩 1小时2分钟"); }));
  play(59'400);  // a second session adds to the first
  EXPECT_EQ(TGamePlayClock::PlaySeconds()[601], 3784);
  EXPECT_EQ(text::JsonInt(*Stored(601), "count"), 2);
  EXPECT_TRUE(test::WaitUntil([&] { return CardText(601, ".total") == QStringLiteral("共玩 1小时3分钟"); }));
  test::SaveScreenshot(Form.get(), "my_games");

  // 卸载: 否 keeps everything.
  bool asked = false;
  test::WhenShown<box::TMessageBoxForm>([&](box::TMessageBoxForm* box) {
    EXPECT_TRUE(box->TxtContent->text().contains(QStringLiteral("弹球大战 2")));
    QTest::mouseClick(box->BtnNo, Qt::LeftButton);
    asked = true;
  });
  Click(601, "button.uninstall");
  ASSERT_TRUE(test::WaitUntil([&] { return asked; }));
  EXPECT_TRUE(fs::exists(folder + "bin/game.exe"));
  EXPECT_TRUE(Stored(601));
  EXPECT_EQ(CardText(601, ".name"), QStringLiteral("弹球大战 2"));

  // 是 removes the folder with its contents, the record, the play time and the card.
  asked = false;
  test::WhenShown<box::TMessageBoxForm>([&](box::TMessageBoxForm* box) {
    QTest::mouseClick(box->BtnYes, Qt::LeftButton);
    asked = true;
  });
  Click(601, "button.uninstall");
  ASSERT_TRUE(test::WaitUntil([&] { return asked; }));
  EXPECT_TRUE(test::WaitUntil([&] {
    return Run("document.querySelectorAll('[data-id]').length").toInt() == 0 &&
           Run("document.getElementById('games').textContent").toString().contains(QStringLiteral("还没有安装游戏"));
  }));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(Stored(601));
  EXPECT_EQ(TGamePlayClock::PlaySeconds().count(601), 0u);
}

}  // namespace
}  // namespace mvgb
