// The main window driven through its real controls: navigation and the two centre layers, the
// frame buttons with and without a system tray (and with one that appears later), maximize and
// drag, ShowPage, the message table.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "BoxTestSupport.h"
#include "TestSupport.h"
#include "platform/WindowMessages.h"
#include "shell/BoxMessages.h"
#include "shell/MainForm.h"
#include "shell/PictureButton.h"

using namespace mvgb;
using namespace mvgb::box;

namespace {

// The arguments of one OpenTab call, kept in call order so a test can check the kind, address and
// title of each tab the window asked for, with Opened.back() as the latest.
struct TOpenedTab {
  QString type;
  int kind;
  QString address;
  QString title;
};

// Stand-ins for the parts other components supply: they record what the main window asks.
class TRecordingTabs : public ITabsPart {
 public:
  void Attach(TMainForm&) override {}
  QWidget* TabControl() override { return new QWidget(); }
  // Always reports success, so the window goes on as if every tab opened; each call is appended to
  // Opened.
  bool OpenTab(const QString& type, int kind, const QString& address, const QString& title) override {
    Opened.push_back({type, kind, address, title});
    return true;
  }
  void FitGameWindows() override { ++Fits; }
  // Counts through a pointer rather than a member, because this part is destroyed together with
  // the window and the count must still be readable after Form.reset(); Open sets Closes before
  // the window exists.
  void CloseGameWindows() override { ++*Closes; }
  std::vector<TOpenedTab> Opened;
  int Fits = 0;
  int* Closes = nullptr;  // outlives the part: the window's destroy step is the part's last call
};

// Stops counts StopAllDownloads and Changed counts DownloadsChanged; the exit and message tests
// compare them with 1.
class TRecordingDownloads : public IDownloadsPart {
 public:
  void Attach(TMainForm&) override {}
  void DownloadFromUrl(const QString& url) override { Urls.push_back(url); }
  void StopAllDownloads() override { ++Stops; }
  void DownloadsChanged() override { ++Changed; }
  std::vector<QString> Urls;
  int Stops = 0;
  int Changed = 0;
};

// Tabs and Downloads are raw pointers into parts the window owns, so they are valid only while
// Form lives; TearDown destroys the window while GameWindowCloses, which the tabs part writes to
// on destruction, still exists.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override { test::BoxTestApp(); }
  void TearDown() override { Form.reset(); }

  // The ASSERT inside only leaves this helper, not the calling test; tray decides what the
  // window's tray probe answers.
  void Open(bool tray = false) {
    TMainFormParts parts;
    auto tabs = std::make_unique<TRecordingTabs>();
    auto downloads = std::make_unique<TRecordingDownloads>();
    // The raw pointers are taken before the unique_ptrs are moved into parts, because after the
    // move the locals are empty.
    Tabs = tabs.get();
    Tabs->Closes = &GameWindowCloses;
    Downloads = downloads.get();
    parts.Tabs = std::move(tabs);
    parts.Downloads = std::move(downloads);
    FTray = tray;
    // The probe reads FTray on each call instead of copying it, so the answer follows whatever
    // FTray holds at that moment.
    Form = std::make_unique<TMainForm>(std::move(parts), [this] { return FTray; });
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  // The centre layer's rectangle in its own coordinates, origin 0,0; the tab control's geometry
  // must equal it whenever the pages are shown.
  QRect CentreRect() const { return Form->CentreLyt->rect(); }

  std::unique_ptr<TMainForm> Form;
  TRecordingTabs* Tabs = nullptr;
  TRecordingDownloads* Downloads = nullptr;
  bool FTray = false;
  int GameWindowCloses = 0;
};

// Each control is looked up by object name; a missing one stops the test at once, a wrong size
// only fails that entry.
TEST_F(MainFormTest, ControlsKeepTheirNamesAndDesignSizes) {
  Open();
  const std::vector<std::pair<const char*, QSize>> controls = {
      {"Nav1", {78, 42}}, {"Nav2", {69, 42}}, {"Nav3", {69, 42}}, {"Nav4", {78, 42}},
      {"Nav5", {69, 42}}, {"Nav6", {69, 42}}, {"Nav7", {92, 42}}, {"OptionBtn", {25, 22}},
      {"MinBtn", {25, 22}}, {"BtnMax", {25, 22}}, {"CloseBtn", {32, 22}}, {"ImgLogo", {146, 26}},
      {"ImgUserHead", {40, 40}}, {"ImgLevel", {130, 19}}, {"BitmapStateButton1", {50, 20}},
      {"BitmapStateButton2", {50, 20}}, {"NavDownload", {186, 55}}, {"NavDownloaded", {186, 55}},
      {"BtnSetSpeed2", {90, 24}}, {"PopupSpeed", {118, 140}}};
  for (const auto& [name, size] : controls) {
    auto* w = Form->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_EQ(w->size(), size) << name;
  }
  // Size and minimum size are equal, so the window starts at its smallest allowed size.
  EXPECT_EQ(Form->size(), QSize(893, 656));
  EXPECT_EQ(Form->minimumSize(), QSize(893, 656));
  EXPECT_EQ(Form->TopBar->height(), 48);
  EXPECT_EQ(Form->BottomLyt->height(), 26);
  EXPECT_EQ(Form->windowTitle(), QString::fromUtf8(kApplicationTitle));
  EXPECT_EQ(Form->TxtVersionName->text(), Form->windowTitle());
  EXPECT_EQ(Form->TxtDownloadInfo->text(), QStringLiteral("当前没有下载任务"));
  // 300000 ms is five minutes; the user-data timer runs from the start, while the one-second
  // download refresh is still stopped after opening.
  EXPECT_EQ(Form->TimerGetUserData->interval(), 300000);
  EXPECT_TRUE(Form->TimerGetUserData->isActive());
  EXPECT_EQ(Form->TimerRefreshDownloadInfo->interval(), 1000);
  EXPECT_FALSE(Form->TimerRefreshDownloadInfo->isActive());
  QStringList menu;
  // Separators become "-" so the whole menu layout, order included, compares as one list.
  for (QAction* a : Form->TrayMenu->actions()) menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(menu, (QStringList{"显示主界面", "-", "选项设置", "官方网站", "-", "退出程序"}));
  EXPECT_TRUE(Form->Findable());
  test::SaveScreenshot(Form.get(), "main-form");
}

// The first show opens kind 1 at an address ending in /v5/my/ and then kind 2 at /v5/html/, in
// that order.
TEST_F(MainFormTest, FirstShowOpensTheTwoHomeTabs) {
  Open();
  ASSERT_EQ(Tabs->Opened.size(), 2u);
  EXPECT_EQ(Tabs->Opened[0].kind, 1);
  EXPECT_EQ(Tabs->Opened[0].title, QStringLiteral("我的游戏"));
  EXPECT_TRUE(Tabs->Opened[0].address.endsWith("/v5/my/"));
  EXPECT_EQ(Tabs->Opened[0].type, "Web");
  EXPECT_EQ(Tabs->Opened[1].kind, 2);
  EXPECT_TRUE(Tabs->Opened[1].address.endsWith("/v5/html/"));
  Form->hide();
  Form->show();  // the show step runs once
  EXPECT_EQ(Tabs->Opened.size(), 2u);
}

// The settings file is named through MVGB_DEPLOY_INI only while Open runs, so the addresses used
// later must have been read during construction or the first show.
TEST_F(MainFormTest, NavigationAddressesComeFromTheContentServerSetting) {
  const std::string ini = test::NewTempDir("deploy") + "/Deploy.ini";
  test::WriteFile(ini, "[Servers]\nContent=http://portal.test:81/\n");
  setenv("MVGB_DEPLOY_INI", ini.c_str(), 1);
  Open();
  unsetenv("MVGB_DEPLOY_INI");
  const std::vector<std::pair<int, const char*>> buttons = {
      {3, "http://portal.test:81/v5/danji/"}, {4, "http://portal.test:81/v5/flash/?a=1"},
      {5, "http://portal.test:81/v5/web/"}, {6, "http://portal.test:81/v5/?a=6&keyword="}};
  for (const auto& [nav, address] : buttons) {
    // Button number nav is Nav[nav - 1] and opens a tab of kind nav; for example button 4 is
    // Nav[3] and expects kind 4 with the address that carries ?a=1.
    QTest::mouseClick(Form->Nav[nav - 1], Qt::LeftButton);
    ASSERT_FALSE(Tabs->Opened.empty());
    EXPECT_EQ(Tabs->Opened.back().kind, nav);
    EXPECT_EQ(Tabs->Opened.back().address.toStdString(), address);
  }
  // The first home tab, opened at the first show, uses the same content server.
  EXPECT_EQ(Tabs->Opened.front().address, "http://portal.test:81/v5/my/");
}

// Nav[6], the seventh button, swaps the web layer for the download manager layer and picks one of
// its two lists.
TEST_F(MainFormTest, Nav7SelectsTheDownloadListOnlyTheFirstTime) {
  Open();
  QTest::mouseClick(Form->Nav[6], Qt::LeftButton);
  EXPECT_TRUE(Form->DownloadMgrLyt->isVisible());
  EXPECT_FALSE(Form->WebLyt->isVisible());
  EXPECT_TRUE(Form->DownloadLyt->isVisible());
  EXPECT_FALSE(Form->DownloadedLyt->isVisible());
  EXPECT_TRUE(Form->NavDownload->StaysDown());
  EXPECT_EQ(Form->GameTabControl->pos(), QPoint(2000, 2000));  // parked outside, pages keep running
  EXPECT_TRUE(Form->GameTabControl->isVisible());
  test::SaveScreenshot(Form.get(), "main-form-downloads");

  QTest::mouseClick(Form->NavDownloaded, Qt::LeftButton);
  EXPECT_TRUE(Form->DownloadedLyt->isVisible());
  EXPECT_FALSE(Form->DownloadLyt->isVisible());
  EXPECT_TRUE(Form->NavDownloaded->StaysDown());
  EXPECT_FALSE(Form->NavDownload->StaysDown());

  // Coming back moves the tab control from its parked spot to exactly the centre rectangle.
  QTest::mouseClick(Form->Nav[0], Qt::LeftButton);  // back to the pages
  EXPECT_TRUE(Form->WebLyt->isVisible());
  EXPECT_FALSE(Form->DownloadMgrLyt->isVisible());
  EXPECT_EQ(Form->GameTabControl->geometry(), CentreRect());

  // The second visit does not reset the choice to the download list; the list picked last, here
  // the downloaded one, stays shown.
  QTest::mouseClick(Form->Nav[6], Qt::LeftButton);  // the last chosen list stays
  EXPECT_TRUE(Form->DownloadedLyt->isVisible());
  EXPECT_FALSE(Form->DownloadLyt->isVisible());
}

// ShowPage takes a zero-based page, so page p matches button p + 1, and a second number that picks
// the download list on page 6.
TEST_F(MainFormTest, ShowPageActsAsTheNavigationButtons) {
  Open();
  const size_t opened = Tabs->Opened.size();
  Form->ShowPage(5, 1);  // not a page: nothing happens
  // Neither call opens a tab, and the web layer stays the shown layer.
  Form->ShowPage(0, 2);
  EXPECT_EQ(Tabs->Opened.size(), opened);
  EXPECT_TRUE(Form->WebLyt->isVisible());
  EXPECT_FALSE(Form->DownloadMgrLyt->isVisible());

  // Worked case: page 4 is Nav[4], so one more tab of kind 5 is opened.
  Form->ShowPage(4, 0);  // page 4 is the web-game button
  ASSERT_EQ(Tabs->Opened.size(), opened + 1);
  EXPECT_EQ(Tabs->Opened.back().kind, 5);
  // On page 6 the second number 2 selects the downloaded list and 1 the download list.
  Form->ShowPage(6, 2);
  EXPECT_TRUE(Form->DownloadMgrLyt->isVisible());
  EXPECT_TRUE(Form->DownloadedLyt->isVisible());
  Form->ShowPage(6, 1);
  EXPECT_TRUE(Form->DownloadLyt->isVisible());

  QTest::mouseClick(Form->Nav[0], Qt::LeftButton);
  QTest::mouseClick(Form->TxtDownloadInfo, Qt::LeftButton);  // the summary opens the download list
  EXPECT_TRUE(Form->DownloadMgrLyt->isVisible());
  EXPECT_TRUE(Form->DownloadLyt->isVisible());
}

TEST_F(MainFormTest, CloseHidesIntoTheTrayOrMinimizesWithoutOne) {
  // Each pass opens a fresh window and resets it at the end, so Open replaces Tabs and Downloads
  // with the new parts.
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    Open(tray);
    QTest::mouseClick(Form->CloseBtn, Qt::LeftButton);
    if (tray) {
      EXPECT_FALSE(Form->isVisible());
    } else {
      EXPECT_TRUE(Form->isVisible());
      EXPECT_TRUE(Form->isMinimized());
    }
    QSignalSpy closed(Form.get(), &TMainForm::Closed);
    EXPECT_EQ(closed.count(), 0);  // the program goes on
    Form.reset();
  }
}

/// The stand-in of a panel's tray, started as its own X client; what it printed so far.
class TTrayManager {
 public:
  // The helper program is started without arguments from the test program folder.
  TTrayManager() { FProcess.start(QString::fromStdString(test::TestProgramDir() + "box_tray_manager"), {}); }
  ~TTrayManager() { Stop(); }
  QStringList Lines() {
    // readAllStandardOutput drains the buffer, so the text is appended to FOutput and every call
    // sees all lines printed so far.
    FOutput += QString::fromUtf8(FProcess.readAllStandardOutput());
    return FOutput.split('\n', Qt::SkipEmptyParts);
  }
  /// True once it docked a tray icon of this process.
  bool DockedOurs() {
    // The leading space makes the process id match only as a whole number, so with pid 123 a line
    // ending in " 4123" does not count.
    const QString ours = QStringLiteral(" %1").arg(QCoreApplication::applicationPid());
    for (const QString& line : Lines())
      if (line.startsWith("dock ") && line.endsWith(ours)) return true;
    return false;
  }
  void Stop() {
    // Returns early once the process has ended, so the explicit Stop in the test followed by the
    // destructor's Stop is harmless.
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
 private:
  QProcess FProcess;
  QString FOutput;
};

// Skipped where no X11 connection exists or where a tray is already there, because the point is a
// tray that only appears after the window started.
TEST_F(MainFormTest, TrayThatAppearsAfterTheStartTakesTheIcon) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "a tray needs an X11 display";
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this display has a tray of its own already";
  // A box started with the session, before the panel: the desktop's own answer (no probe given).
  Form = std::make_unique<TMainForm>(TMainFormParts{});
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  EXPECT_FALSE(Form->TrayAvailable());

  TTrayManager tray;
  // The order matters: the manager must be ready, then dock an icon of this process, and only then
  // may the window report a tray.
  ASSERT_TRUE(test::WaitUntil([&] { return tray.Lines().contains("ready"); }, 10000));
  ASSERT_TRUE(test::WaitUntil([&] { return tray.DockedOurs(); }, 10000)) << tray.Lines().join('|').toStdString();
  ASSERT_TRUE(test::WaitUntil([&] { return Form->TrayAvailable(); }, 5000));
  Form->CloseBtnClick();
  EXPECT_FALSE(Form->isVisible());  // hidden into the tray ...
  QWidget* icon = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "QSystemTrayIconSys" && w->isVisible()) icon = w;
    return icon != nullptr;
  }, 5000));
  QTest::mouseClick(icon, Qt::LeftButton);  // ... and its icon brings it back
  EXPECT_TRUE(test::WaitUntil([&] { return Form->isVisible() && !Form->isMinimized(); }, 5000));

  // The panel ends: no icon to come back through, so the close button minimises again.
  tray.Stop();
  // The close button is pressed only after the tray is reported gone, so the window takes the
  // minimise path.
  ASSERT_TRUE(test::WaitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));
  Form->CloseBtnClick();
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Form->isMinimized());
}

// Before maximising, the button's first picture name is RESTORE; after it, the three MAXIMUM
// pictures for normal, hover and pressed.
TEST_F(MainFormTest, MaximizeSwitchesPicturesAndStopsDragging) {
  Open();
  EXPECT_EQ(Form->BtnMax->PictureNames().at(0), "RESTORE");
  const QPoint start = Form->pos();
  auto drag = [this](QPoint by) {
    // The empty middle of the status bar is background.
    QWidget* bar = Form->BottomLyt;
    // The press point is a third across and halfway down the status bar, a spot with no control on
    // it.
    const QPoint from(bar->width() / 3, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, from + by);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, from + by);
  };

  QTest::mouseClick(Form->BtnMax, Qt::LeftButton);
  EXPECT_TRUE(Form->Maximized());
  EXPECT_EQ(Form->BtnMax->PictureNames(), (QStringList{"MAXIMUM", "MAXIMUM_HOVER", "MAXIMUM_PRESSED"}));
  EXPECT_FALSE(Form->BtnMax->Picture(TPictureButton::State::Normal).isNull());
  // While maximised, a drag of 40,30 leaves the window where it is.
  const QPoint maximizedAt = Form->pos();
  drag(QPoint(40, 30));
  EXPECT_EQ(Form->pos(), maximizedAt);

  QTest::mouseDClick(Form->BottomLyt, Qt::LeftButton, {}, QPoint(200, 10));  // a double click restores
  EXPECT_FALSE(Form->Maximized());
  EXPECT_EQ(Form->BtnMax->PictureNames().at(0), "RESTORE");
  // Restoring returns the window to where it stood before maximising; a drag then moves it by
  // exactly the mouse movement, start plus 40,30.
  EXPECT_EQ(Form->pos(), start);
  drag(QPoint(40, 30));
  EXPECT_EQ(Form->pos(), start + QPoint(40, 30));
}

// The window is first hidden and maximised, so the posted show message has to undo both states.
TEST_F(MainFormTest, MessagesReachTheirHandlers) {
  Open(true);
  Form->hide();
  Form->BtnMaxClick();
  // The window is reached by class and title the way another process would reach it; the
  // dereference assumes it is found.
  const os::WindowHandle self = *os::FindWindow(kMainFormClass, kApplicationTitle);
  ASSERT_TRUE(os::PostMessage(self, WM_SHOW_BOX, 0, 0));
  ASSERT_TRUE(test::WaitUntil([&] { return Form->isVisible(); }));
  EXPECT_FALSE(Form->Maximized());  // shown normally
  EXPECT_FALSE(Form->isMinimized());

  Form->CloseBtnClick();  // into the tray; the tray's first entry brings it back
  ASSERT_FALSE(Form->isVisible());
  // N1 is the tray menu's first action; the window was opened with a tray, so closing hid it
  // instead of minimising it.
  Form->N1->trigger();
  ASSERT_TRUE(test::WaitUntil([&] { return Form->isVisible(); }));

  ASSERT_TRUE(os::PostMessage(self, WM_DOWNLOADS_CHANGED, 0, 0));
  ASSERT_TRUE(test::WaitUntil([&] { return Downloads->Changed == 1; }));

  QSignalSpy closed(Form.get(), &TMainForm::Closed);
  // The exit message is registered by name, so its number is whatever RegisterWindowMessage gives
  // for that name; it stops downloads once, emits Closed once and hides the window.
  ASSERT_TRUE(os::PostMessage(self, os::RegisterWindowMessage("MvGameBox.Exit"), 0, 0));
  ASSERT_TRUE(test::WaitUntil([&] { return closed.count() == 1; }));
  EXPECT_EQ(Downloads->Stops, 1);
  EXPECT_FALSE(Form->isVisible());
}

// Stopping downloads and emitting Closed happen during the trigger itself, while game windows
// close only when the window is destroyed: the count is 0 before reset and 1 after it.
TEST_F(MainFormTest, TrayExitStopsDownloadsAndDestroyClosesGameWindows) {
  Open(true);
  const int fits = Tabs->Fits;
  Form->resize(1000, 700);
  // Fits is waited on rather than checked right away, since resize handling may run after resize()
  // returns.
  ASSERT_TRUE(test::WaitUntil([&] { return Tabs->Fits > fits; }));  // resizing fits game windows
  QSignalSpy closed(Form.get(), &TMainForm::Closed);
  Form->N6->trigger();  // "退出程序"
  EXPECT_EQ(Downloads->Stops, 1);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(GameWindowCloses, 0);
  Form.reset();
  EXPECT_EQ(GameWindowCloses, 1);
}

// The popup is placed from the button's position inside the window plus the window's screen
// origin.
TEST_F(MainFormTest, SpeedPopupOpensAboveTheButton) {
  Open();
  QTest::mouseClick(Form->BtnSetSpeed2, Qt::LeftButton);
  ASSERT_TRUE(Form->PopupSpeed->isVisible());
  const QPoint button = Form->BtnSetSpeed2->mapTo(Form.get(), QPoint(0, 0));
  const QPoint origin = Form->geometry().topLeft();
  // 118 by 140 is the popup's design size and 90 the button's width; with the window at 100,50 and
  // the button at 500,620 this gives 555,526, so the popup's right edge sits 17 pixels left of the
  // button's and its bottom 4 pixels above the button.
  EXPECT_EQ(Form->PopupSpeed->pos(),
            QPoint(origin.x() + button.x() - (118 - 90) - 17, origin.y() + button.y() - 140 - 4));
  QStringList entries;
  // The order of the four modes on the popup is checked as one list; picking any mode closes the
  // popup.
  for (auto* b : {Form->BtnSetSpeedMode1, Form->BtnSetSpeedMode3, Form->BtnSetSpeedMode0, Form->BtnSetSpeedMode100})
    entries << b->text();
  EXPECT_EQ(entries, (QStringList{"下载优先", "智能上网", "自定义限速", "禁止下载"}));
  QTest::mouseClick(Form->BtnSetSpeedMode3, Qt::LeftButton);
  EXPECT_FALSE(Form->PopupSpeed->isVisible());
}

}  // namespace
