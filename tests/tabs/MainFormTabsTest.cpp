// The main window's tabs with the real browser: the two start tabs, reusing tabs by kind and by
// address, the closing rules, the sliding strip, the navigation-error fallbacks, and page
// requests from a separate process through the core module.
#include <QAbstractButton>
#include <QApplication>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "../portal/PortalProcess.h"
#include "TabsTestSupport.h"
#include "TestSupport.h"
#include "platform/Process.h"
#include "shell/MainForm.h"
#include "shell/Resource.h"
#include "shell/tabs/BrowserTabs.h"
#include "shell/tabs/TabItem.h"
#include "text/Json.h"

namespace mvgb::box {
namespace {

using test::WaitUntil;

/// An address on 127.0.0.1 where nothing listens.
QString DeadAddress(const QString& path) {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return QString("http://127.0.0.1:%1%2").arg(port).arg(path);
}

bool ShowsTitle(TTabItem* tab, const QString& title) { return tab && tab->Browser && tab->Browser->title() == title; }

struct MainFormTabsTest : ::testing::Test {
  void SetUp() override {
    test::TabsTestApp();
    site.SetPage("/v5/my/",
                 "<!DOCTYPE html><html><head><meta charset='utf-8'><title>home</title></head><body>home<script>"
                 "var n = 0; function init() { n++; document.title = 'init ' + n; }</script></body></html>");
    test::UseContentServer(site.Origin());
    form = std::make_unique<TMainForm>(CreateMainFormParts(), [] { return false; });
    tabs = dynamic_cast<TBrowserTabs*>(form->Parts().Tabs.get());
    ASSERT_NE(tabs, nullptr);
  }
  void TearDown() override { form.reset(); }

  void ShowAndWaitForStartTabs() {
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(Tab(0), "home") && ShowsTitle(Tab(1), "/v5/html/"); }));
  }
  TTabItem* Tab(int index) const { return qobject_cast<TTabItem*>(tabs->Control()->Tab(index)); }
  int Count() const { return tabs->Control()->TabCount(); }
  int Selected() const { return tabs->Control()->ItemIndex(); }
  QString Url(const std::string& path) const { return QString::fromStdString(site.Url(path)); }
  void ClickClose(TTabItem* tab) {
    auto* button = qobject_cast<QAbstractButton*>(tab->FindStyleResource("CloseButtonStyle"));
    ASSERT_NE(button, nullptr);
    button->click();
    // The close runs after the click returns, from the event queue.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  /// Runs the caller program and waits while the box handles its request.
  int RunCaller(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::TestProgramDir() + "tabs_core_caller"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto process = os::Process::Spawn(argv);
    if (!process) return -1;
    WaitUntil([&] { return !process->Running(); }, 20000);
    return process->Wait();
  }
  std::string CallCore(const std::string& api, const std::string& argument) {
    const std::string replyFile = test::NewTempDir("reply") + "/reply.txt";
    EXPECT_EQ(RunCaller({"api", test::ProgramDir(), api, argument, replyFile}), 0);
    return test::ReadFile(replyFile);
  }

  test::TTestSite site;
  std::unique_ptr<TMainForm> form;
  TBrowserTabs* tabs = nullptr;
};

TEST_F(MainFormTabsTest, FirstShowOpensMyGamesAndRecommendedGames) {
  ShowAndWaitForStartTabs();
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Tab(0)->Text(), QString::fromUtf8("我的游戏"));
  EXPECT_EQ(Tab(0)->Kind, 1);
  EXPECT_EQ(Tab(0)->Address, Url("/v5/my/"));
  EXPECT_EQ(Tab(1)->Text(), QString::fromUtf8("推荐游戏"));
  EXPECT_EQ(Tab(1)->Kind, 2);
  EXPECT_EQ(Tab(1)->Address, Url("/v5/html/"));
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(tabs->HomeBrowser(), Tab(0)->Browser);
  EXPECT_TRUE(Tab(1)->Panel->isVisible());
  EXPECT_FALSE(Tab(0)->Panel->isVisible());
  EXPECT_EQ(Tab(0)->geometry(), QRect(4, 0, 127, 28));
  EXPECT_EQ(Tab(1)->geometry(), QRect(135, 0, 127, 28));
  QTest::qWait(300);  // let the page paint
  test::SaveScreenshot(form.get(), "tabs_start");
}

TEST_F(MainFormTabsTest, NavigationReusesTabsByKindAndAddress) {
  ShowAndWaitForStartTabs();
  form->NavClick(3);
  ASSERT_EQ(Count(), 3);
  TTabItem* danji = Tab(2);
  EXPECT_EQ(danji->Kind, 3);
  EXPECT_EQ(danji->Text(), QString::fromUtf8("单机游戏"));
  ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(danji, "/v5/danji/"); }));
  form->NavClick(1);
  EXPECT_EQ(Selected(), 0);
  // Nav3 again: the same tab, selected, not reloaded.
  form->NavClick(3);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Selected(), 2);
  QTest::qWait(500);
  EXPECT_EQ(site.Requests("/v5/danji/"), 1);

  // OpenTab with kind 3 and another address: that tab goes there.
  tabs->OpenTab("Web", 3, Url("/other/x"), "其他");
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Tab(2), danji);
  EXPECT_EQ(danji->Address, Url("/other/x"));
  EXPECT_EQ(danji->Text(), QString::fromUtf8("其他"));
  ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(danji, "/other/x"); }));
  EXPECT_EQ(site.Requests("/other/x"), 1);

  // Kind 0 with an open tab's address (letter case aside): that tab reloads and is selected.
  form->NavClick(2);
  EXPECT_EQ(Selected(), 1);
  tabs->OpenTab("Web", 0, Url("/OTHER/x"), "再次");
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(danji->Address, Url("/OTHER/x"));
  ASSERT_TRUE(WaitUntil([&] { return site.Requests("/OTHER/x") == 1; }));

  // Kind 0 with a new address: a new tab of kind 0.
  tabs->OpenTab("Web", 0, Url("/game/1"), "游戏");
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(Tab(3)->Kind, 0);
  EXPECT_EQ(Selected(), 3);
  ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(Tab(3), "/game/1"); }));
}

TEST_F(MainFormTabsTest, ClosingRules) {
  ShowAndWaitForStartTabs();
  form->NavClick(3);
  form->NavClick(4);
  form->NavClick(5);
  ASSERT_EQ(Count(), 5);
  // "我的游戏" and "推荐游戏" never close.
  ClickClose(Tab(0));
  ClickClose(Tab(1));
  EXPECT_EQ(Count(), 5);
  // The last tab: the one before it is selected.
  QPointer<TTabItem> web = Tab(4);
  ClickClose(web);
  EXPECT_TRUE(web.isNull());
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(Tab(3)->Kind, 4);
  EXPECT_TRUE(Tab(3)->Panel->isVisible());
  // A tab in the middle: the tab before it is selected.
  ClickClose(Tab(2));
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(Tab(2)->Kind, 4);
  EXPECT_EQ(Tab(2)->geometry().x(), 2 * 127 + 3 * 4);
  ClickClose(Tab(2));
  EXPECT_EQ(Count(), 2);
  // A page opens a closed kind again as a new tab.
  form->NavClick(3);
  EXPECT_EQ(Count(), 3);
}

TEST_F(MainFormTabsTest, ManyTabsSlideTheStrip) {
  ShowAndWaitForStartTabs();
  for (int nav = 3; nav <= 6; ++nav) form->NavClick(nav);
  for (int i = 0; i < 3; ++i) tabs->OpenTab("Web", 0, Url("/many/" + std::to_string(i)), "更多");
  ASSERT_EQ(Count(), 9);
  TvgNxTabControl* control = tabs->Control();
  const int headerWidth = control->TopBackground()->width();
  const int stripWidth = control->SlipRectangle()->width();
  ASSERT_GT(stripWidth, headerWidth);
  ASSERT_TRUE(WaitUntil([&] { return control->SlipRectangle()->x() == headerWidth - stripWidth; }));
  EXPECT_EQ(control->SlipRectangle()->x() + Tab(8)->geometry().right() + 1, headerWidth - 4);
  // Selecting "我的游戏" brings the strip back to its start.
  form->NavClick(1);
  EXPECT_TRUE(WaitUntil([&] { return control->SlipRectangle()->x() == 0; }));
  test::SaveScreenshot(form.get(), "tabs_many");
}

TEST_F(MainFormTabsTest, RequestsFromAnotherProcessThroughTheCoreModule) {
  ShowAndWaitForStartTabs();
  text::Json open = {{"url", site.Url("/opened/1")}, {"title", "打开"}, {"type", "Web"}, {"tabId", 0}};
  EXPECT_EQ(text::ParseJson(CallCore("OpenTab", text::WriteCompact(open)))->value("result", false), true);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Tab(2)->Address, Url("/opened/1"));
  EXPECT_EQ(Tab(2)->Text(), QString::fromUtf8("打开"));
  EXPECT_EQ(Selected(), 2);
  ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(Tab(2), "/opened/1"); }));

  open["url"] = site.Url("/opened/2");
  CallCore("opentab", text::WriteCompact(open));
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(Tab(3)->Address, Url("/opened/2"));

  // "DownloadTask": the reply comes back through the reply area.
  EXPECT_EQ(text::ParseJson(CallCore("DownloadTask", "{}")), text::Json::parse(R"({"result":true,"array":[],"count":0})"));

  // A name the box does not know changes nothing, and the box goes on answering.
  EXPECT_EQ(RunCaller({"raw", R"({"apiName":"CloseAllTabs","url":"http://x/"})"}), 0);
  EXPECT_EQ(RunCaller({"raw", R"({"apiName":"OpenTab")"}), 0);  // not JSON: nothing
  // Nested deeper than the parser takes: not JSON either, whatever follows the deep member.
  const std::string deepFile = test::NewTempDir("deep") + "/request.json";
  test::WriteFile(deepFile, R"({"apiName":"OpenTab","deep":)" + std::string(100000, '[') + std::string(100000, ']') +
                                R"(,"url":")" + site.Url("/deep") + R"("})");
  EXPECT_EQ(RunCaller({"rawfile", deepFile}), 0);
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(text::ParseJson(CallCore("DownloadTask", "{}"))->value("count", -1), 0);
}

TEST_F(MainFormTabsTest, DbChangedRunsInitInTheHomePageOnceItExists) {
  // Not shown yet: no tabs, no home browser; the request does nothing.
  ASSERT_TRUE(form->Findable());
  EXPECT_EQ(text::ParseJson(CallCore("DbChanged", "{}"))->value("result", false), true);  // handled by now
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(tabs->HomeBrowser(), nullptr);

  ShowAndWaitForStartTabs();
  CallCore("DbChanged", "");
  ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(Tab(0), "init 1"); }));
  CallCore("dbchanged", "");
  ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(Tab(0), "init 2"); }));
  EXPECT_EQ(site.Requests("/v5/my/"), 1);  // the page ran init(); it was not reloaded
}

TEST(PortalTabsTest, StartTabsShowThePortalsPagesWithTheBridge) {
  test::TabsTestApp();
  test::PortalProcess portal;
  ASSERT_GT(portal.port, 0);
  test::UseContentServer(portal.BaseUrl());
  TMainForm form(CreateMainFormParts(), [] { return false; });
  auto* tabs = dynamic_cast<TBrowserTabs*>(form.Parts().Tabs.get());
  form.show();
  auto tab = [&](int i) { return qobject_cast<TTabItem*>(tabs->Control()->Tab(i)); };
  ASSERT_TRUE(WaitUntil([&] {
    return ShowsTitle(tab(0), QString::fromUtf8("我的游戏")) && ShowsTitle(tab(1), QString::fromUtf8("推荐游戏"));
  }));
  // The portal's home page got the bridge (its "open in the box" notice stays hidden).
  EXPECT_TRUE(WaitUntil([&] {
    return test::RunScript(tab(0)->Browser->page(), "typeof window.mvbox").toString() == "object";
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return test::RunScript(tab(0)->Browser->page(), "document.getElementById('notice').hidden").toBool();
  }));
  // The recommended games have arrived.
  EXPECT_TRUE(WaitUntil([&] {
    return test::RunScript(tab(1)->Browser->page(), "document.querySelectorAll('#games .card').length").toInt() > 0;
  }));
  test::SaveScreenshot(&form, "tabs_portal_start");
}

struct NavigationErrorTest : ::testing::Test {
  void SetUp() override {
    test::TabsTestApp();
    test::UseContentServer(site.Origin());
    tabs = std::make_unique<TBrowserTabs>();
    tabs->TabControl()->resize(800, 500);
    tabs->TabControl()->show();
  }
  TTabItem* Tab(int index) const { return qobject_cast<TTabItem*>(tabs->Control()->Tab(index)); }
  test::TTestSite site;
  std::unique_ptr<TBrowserTabs> tabs;
};

TEST_F(NavigationErrorTest, HomeFallsBackToTheLocalPageOthersToTheSkinPage) {
  TTabItem* home = tabs->OpenTabItem("Web", 1, DeadAddress("/v5/my/"), "我的游戏");
  TTabItem* other = tabs->OpenTabItem("Web", 0, DeadAddress("/game/9"), "游戏");
  ASSERT_TRUE(home && other);
  EXPECT_TRUE(WaitUntil([&] {
    return home->Browser->url() == QUrl::fromLocalFile(TBrowserTabs::LocalHomePage()) &&
           ShowsTitle(home, QString::fromUtf8("我的游戏"));
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return other->Browser->url().adjusted(QUrl::RemoveQuery) == QUrl(TResource::PageAddress("lostconnect.html")) &&
           ShowsTitle(other, QString::fromUtf8("网络连接失败"));
  }));
  // The tab keeps the address it was opened with.
  EXPECT_TRUE(other->Address.endsWith("/game/9"));
  // The local page lists the installed games (none here: the broker does not answer).
  EXPECT_TRUE(WaitUntil([&] {
    return test::RunScript(home->Browser->page(), "document.getElementById('games').textContent")
        .toString()
        .contains(QString::fromUtf8("还没有安装游戏"));
  }));
}

TEST_F(NavigationErrorTest, TheErrorPageButtonReopensTheFailedAddress) {
  // A page whose server is down: the tab shows the skin page; the server comes back; the button
  // "返回上一页" opens the page that failed, in that same tab.
  const QString address = DeadAddress("/game/9?id=3&from=home");
  TTabItem* tab = tabs->OpenTabItem("Web", 0, address, "游戏");
  ASSERT_TRUE(tab);
  ASSERT_TRUE(WaitUntil([&] { return ShowsTitle(tab, QString::fromUtf8("网络连接失败")); }));
  test::TTestSite revived(QUrl(address).port());
  EXPECT_EQ(test::RunScript(tab->Browser->page(), "document.querySelector('button').textContent").toString(),
            QString::fromUtf8("返回上一页"));
  test::RunScript(tab->Browser->page(), "document.querySelector('button').click(); true");
  EXPECT_TRUE(WaitUntil([&] { return tab->Browser->url() == QUrl(address) && ShowsTitle(tab, "/game/9"); }));
  EXPECT_EQ(revived.Requests("/game/9"), 1);
  test::SaveScreenshot(tab->Browser, "tabs_error_page_reopened");
}

TEST_F(NavigationErrorTest, NoFurtherFallbackWhenTheFallbackFails) {
  TResource::UnloadForTesting();  // the skin page cannot be served now
  TTabItem* other = tabs->OpenTabItem("Web", 0, DeadAddress("/game/9"), "游戏");
  QStringList started;
  QObject::connect(other->Browser->page(), &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) started << info.url().scheme();
  });
  EXPECT_TRUE(WaitUntil([&] { return started.contains("res"); }));
  QTest::qWait(1500);
  EXPECT_EQ(started.count("res"), 1) << started.join(" ").toStdString();  // the fallback once, no loop
  EXPECT_EQ(started.last(), "res");
  TResource::Load();
  // One tab only: it cannot be closed.
  tabs->CloseTab(other);
  EXPECT_EQ(tabs->Control()->TabCount(), 1);
}

TEST_F(NavigationErrorTest, EmptyAddressIsNotNavigatedTo) {
  TTabItem* blank = tabs->OpenTabItem("Web", 0, "   ", "空白");
  ASSERT_TRUE(blank);
  QTest::qWait(300);
  EXPECT_TRUE(blank->Browser->url().isEmpty());
  // Browser games go to the game host and open no tab.
  QString started;
  QString address;
  bool starts = true;
  tabs->SetGameHostStarter([&](const QString& title, const QString& url) {
    started = title;
    address = url;
    return starts;
  });
  // The answer tells whether a host started; the host gets the address without surrounding spaces,
  // as a browser tab would load it.
  for (const bool start : {true, false}) {
    starts = start;
    EXPECT_EQ(tabs->OpenTab("WebGame", 0, " http://127.0.0.1/g.html \n", "g"), start);
    EXPECT_EQ(address, "http://127.0.0.1/g.html");
  }
  EXPECT_EQ(tabs->OpenTabItem("flashgame", 0, site.Url("/flash/1").c_str(), "小游戏一"), nullptr);
  EXPECT_EQ(started, QString::fromUtf8("小游戏一"));
  EXPECT_EQ(tabs->Control()->TabCount(), 1);
}

}  // namespace
}  // namespace mvgb::box
