// A hosted game's window: a window of another process (tabs_game_window) taken into a tab's panel
// the way the box embeds a game. The test watches it through its own X connection: SetExeSize gives
// it the panel's size at the panel's origin, mapped; it is seen only while its tab is; closing asks
// the game to close, and the game ends.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QWebEngineView>
#include <QTest>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "../portal/PortalProcess.h"
#include "TabsTestSupport.h"
#include "TestSupport.h"
#include "platform/Process.h"
#include "shell/MainForm.h"
#include "shell/MvCore.h"
#include "shell/pageapi/PageApi.h"
#include "shell/tabs/BrowserTabs.h"
#include "shell/tabs/GameHost.h"
#include "shell/tabs/TabItem.h"

namespace mvgb::box {
namespace {

using test::WaitUntil;

struct TWindowState {
  xcb_window_t parent = 0;
  int x = -1, y = -1, width = 0, height = 0;
  bool viewable = false;
  std::string Text() const {
    return "parent " + std::to_string(parent) + " at " + std::to_string(x) + "," + std::to_string(y) + " size " +
           std::to_string(width) + "x" + std::to_string(height) + (viewable ? " viewable" : " not viewable");
  }
};

struct GameWindowTest : ::testing::Test {
  void SetUp() override {
    ConnectToX();
    if (IsSkipped()) return;
    window = StartWindow(game);
    ASSERT_NE(window, 0u);
  }
  /// Starts a window program; its window's id once the X server has it, 0 when it failed. The
  /// window names `claim` as its program's process when given.
  xcb_window_t StartWindow(std::optional<os::Process>& program, const std::string& claim = {}) {
    const std::string idFile = test::NewTempDir("game") + "/window";
    std::vector<std::string> command{test::TestProgramDir() + "tabs_game_window", idFile};
    if (!claim.empty()) command.push_back(claim);
    program = os::Process::Spawn(command);
    if (!program) return 0;
    if (!WaitUntil([&] { return std::ifstream(idFile).good() || !program->Running(); })) return 0;
    xcb_window_t id = 0;
    std::ifstream(idFile) >> id;
    EXPECT_NE(id, 0u) << "the window program ended with " << program->WaitFor(0).value_or(-1);
    return id;
  }
  void ConnectToX() {
    test::TabsTestApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
  }
  void TearDown() override {
    if (game && game->Running()) {
      game->Kill();
      game->Wait();
    }
    if (x) xcb_disconnect(x);
  }

  /// A game tab laid out at 400 x 300 inside `host`, which is shown.
  static std::unique_ptr<TTabItem> ShownTab(QWidget& host) {
    host.resize(640, 480);
    auto tab = std::make_unique<TTabItem>("游戏", "", 0);
    tab->Layout()->setParent(&host);
    tab->Layout()->setGeometry(0, 0, 400, 300);
    host.show();
    return tab;
  }
  /// The widget's X window, once the X server has it.
  xcb_window_t NativeWindow(QWidget* widget) {
    const auto id = static_cast<xcb_window_t>(widget->winId());
    EXPECT_TRUE(WaitUntil([&] {
      xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
      std::free(reply);
      return reply != nullptr;
    }));
    return id;
  }
  /// As the box embeds a game window: the panel becomes its parent and it is hidden until fitted.
  void Embed(TTabItem* tab) {
    const xcb_window_t panel = NativeWindow(tab->Panel);
    xcb_unmap_window(x, window);
    xcb_reparent_window(x, window, panel, 0, 0);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    tab->GameWindow = window;
  }
  std::optional<TWindowState> State(xcb_window_t id) {
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, id), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, id), nullptr);
    std::optional<TWindowState> state;
    if (geometry && tree && attributes)
      state = TWindowState{tree->parent, geometry->x, geometry->y, geometry->width, geometry->height,
                           attributes->map_state == XCB_MAP_STATE_VIEWABLE};
    std::free(geometry);
    std::free(tree);
    std::free(attributes);
    return state;
  }
  /// Waits until the game window fills the tab's panel: child of the panel, at (0, 0), the panel's
  /// size as the X server has it (which is the panel's size in device pixels), and viewable.
  /// A game tab's window sits in a native container that fills the panel: `holder` names it.
  void ExpectFitted(TTabItem* tab, QWidget* holder = nullptr) {
    const xcb_window_t panel = NativeWindow(tab->Panel);
    const xcb_window_t parent = holder ? NativeWindow(holder) : panel;
    const qreal ratio = tab->Panel->devicePixelRatioF();
    const int width = static_cast<int>(tab->Panel->width() * ratio);
    const int height = static_cast<int>(tab->Panel->height() * ratio);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    std::optional<TWindowState> seen, panelSeen;
    const bool fitted = WaitUntil([&] {
      seen = State(window);
      panelSeen = State(panel);
      if (holder) {
        const std::optional<TWindowState> holderSeen = State(parent);
        if (!holderSeen || holderSeen->parent != panel || holderSeen->x != 0 || holderSeen->y != 0 ||
            holderSeen->width != width || holderSeen->height != height)
          return false;
      }
      return seen && panelSeen && panelSeen->width == width && panelSeen->height == height &&
             seen->parent == parent && seen->x == 0 && seen->y == 0 && seen->width == width &&
             seen->height == height && seen->viewable;
    });
    EXPECT_TRUE(fitted) << "panel " << panel << " should be " << width << "x" << height << "; panel is "
                        << (panelSeen ? panelSeen->Text() : "gone") << "; game window is "
                        << (seen ? seen->Text() : "gone");
  }
  void ExpectGameEnds() {
    std::optional<int> code;
    WaitUntil([&] { return (code = game->WaitFor(0)).has_value(); });
    EXPECT_EQ(code, std::optional<int>(0)) << "0: the game saw the close request";
  }

  xcb_connection_t* x = nullptr;
  std::optional<os::Process> game;
  xcb_window_t window = 0;
};

TEST_F(GameWindowTest, SetExeSizeFitsTheWindowToThePanelAndCloseEndsTheGame) {
  QWidget host;
  auto tab = ShownTab(host);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  Embed(tab.get());
  const struct {
    int x, y, width, height;
  } sizes[] = {{0, 0, 400, 300}, {12, 30, 250, 170}, {5, 8, 600, 440}};
  for (const auto& s : sizes) {
    tab->Layout()->setGeometry(s.x, s.y, s.width, s.height);
    tab->SetExeSize();
    ExpectFitted(tab.get());
  }
  // A drag sends many sizes in a row: they reach the game in order, each in effect when the call
  // returns, so the last one holds.
  const qreal ratio = tab->Panel->devicePixelRatioF();
  for (int width = 300; width <= 600; width += 20) {
    tab->Layout()->setGeometry(0, 0, width, width * 3 / 4);
    tab->SetExeSize();
    const std::optional<TWindowState> seen = State(window);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->width, static_cast<int>(width * ratio));
    EXPECT_EQ(seen->height, static_cast<int>(width * 3 / 4 * ratio));
  }
  tab->CloseGameWindow();
  ExpectGameEnds();
}

// A game tab in the tab control: the main window's resize fits it, it is seen only while its tab is
// selected, and closing the tab ends the game (the close request comes before its window goes away
// with the panel).
TEST_F(GameWindowTest, GameTabFollowsTheWindowAndClosingItEndsTheGame) {
  TBrowserTabs tabs;
  tabs.TabControl()->resize(800, 500);
  tabs.TabControl()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs.TabControl()));
  TTabItem* page = tabs.NewTab("页", "", 5);
  TTabItem* hosted = tabs.NewTab("游戏", "", 0);
  tabs.Control()->SetItemIndex(1);
  Embed(hosted);
  tabs.FitGameWindows();
  ExpectFitted(hosted);
  tabs.TabControl()->resize(640, 420);
  tabs.FitGameWindows();
  ExpectFitted(hosted);

  tabs.Control()->SetItemIndex(0);
  EXPECT_TRUE(WaitUntil([&] { return State(window) && !State(window)->viewable; }));
  tabs.Control()->SetItemIndex(1);
  EXPECT_TRUE(WaitUntil([&] { return State(window) && State(window)->viewable; }));

  tabs.CloseTab(hosted);
  EXPECT_EQ(tabs.Control()->TabCount(), 1);
  EXPECT_EQ(tabs.Control()->Tab(0), page);
  ExpectGameEnds();
}

// The real game host in the real main window: a "FlashGame" request starts PlayGame, whose window
// ends up fitted inside a new tab; the host ends with its tab, or with the box.
struct GameHostTabTest : GameWindowTest {
  void SetUp() override {
    ConnectToX();
    if (IsSkipped()) return;
    site.SetPage("/games/snake.html",
                 "<!DOCTYPE html><html><head><meta charset='utf-8'><title>snake</title></head>"
                 "<body style='margin:0;background:#2a7'><canvas width=200 height=100></canvas></body></html>");
    test::UseContentServer(site.Origin());
    MakeForm();
  }
  void MakeForm() {
    form.reset();
    form = std::make_unique<TMainForm>(CreateMainFormParts(), [] { return false; });
    tabs = dynamic_cast<TBrowserTabs*>(form->Parts().Tabs.get());
    pageApi = dynamic_cast<TPageApi*>(form->Parts().PageApi.get());
    ASSERT_TRUE(tabs && pageApi);
    // The box's own starter, but the test keeps the process to see how it ends.
    tabs->SetGameHostStarter([this](const QString& title, const QString& url) {
      ++starts;
      const auto command = GameHostCommand(title, url);
      if (!command) return false;
      game = os::Process::Spawn(*command);
      if (game) RegisterGameHostForTesting(game->Pid());
      return game.has_value();
    });
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 2; }));
  }
  void TearDown() override {
    form.reset();
    GameWindowTest::TearDown();
  }
  TTabItem* Tab(int index) const { return qobject_cast<TTabItem*>(tabs->Control()->Tab(index)); }
  /// What the X server shows of the main window (native child windows included).
  QImage Shot() const { return form->screen()->grabWindow(form->winId()).toImage(); }
  /// The colour the X server shows at a point of a widget.
  QColor ShownColour(QWidget* widget, QPoint at) const {
    const QImage shot = Shot();
    return shot.pixelColor(widget->mapTo(form.get(), at) * shot.devicePixelRatio());
  }
  /// A header's own fill, beside its title: white while its tab is selected.
  bool HeaderShownSelected(int index) const {
    QWidget* header = tabs->Control()->Tab(index);
    return ShownColour(header, QPoint(4, header->height() / 2)) == QColor(Qt::white);
  }
  /// A left click of the real pointer (X11 input, as a user's) at a point of a widget.
  static void ClickOnScreen(QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at) * widget->devicePixelRatioF();
    QProcess xdotool;
    xdotool.start("xdotool", {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
                              "click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return xdotool.state() == QProcess::NotRunning; }));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
  }
  static void ClickHeader(TvgNxTabItem* header) {
    ClickOnScreen(header, QPoint(20, header->height() / 2));
  }
  static void ClickClose(TvgNxTabItem* header) {
    QWidget* close = header->FindStyleResource("CloseButtonStyle");
    ASSERT_TRUE(close);
    ClickOnScreen(close, close->rect().center());
  }
  static QWidget* Container(TTabItem* tab) { return tab->Panel->findChild<QWidget*>("GameContainer"); }
  QString GameUrl() const { return QString::fromStdString(site.Url("/games/snake.html")); }
  void RequestGame() {
    text::Json request = text::Json::object();
    request["apiName"] = "OpenTab";
    request["type"] = "FlashGame";
    request["title"] = "贪吃蛇";
    request["url"] = GameUrl().toStdString();
    TPageApi::Dispatch(text::WriteCompact(request), *pageApi);
  }
  /// Requests the game and waits until its window is in a third tab, fitted; that tab.
  TTabItem* OpenEmbeddedGame() {
    RequestGame();
    EXPECT_TRUE(WaitUntil([&] {
      return tabs->Control()->TabCount() == 3 && Tab(2)->GameWindow != 0 && tabs->Control()->ItemIndex() == 2;
    }, 60000)) << "tabs " << tabs->Control()->TabCount();
    if (tabs->Control()->TabCount() != 3) return nullptr;
    TTabItem* tab = Tab(2);
    window = static_cast<xcb_window_t>(tab->GameWindow);
    EXPECT_EQ(tab->Kind, 0);
    EXPECT_EQ(tab->Address, GameUrl());
    EXPECT_EQ(tab->Text(), QString::fromUtf8("贪吃蛇"));
    ExpectFitted(tab, Container(tab));
    return tab;
  }

  test::TTestSite site;
  std::unique_ptr<TMainForm> form;
  TBrowserTabs* tabs = nullptr;
  TPageApi* pageApi = nullptr;
  int starts = 0;
};

TEST_F(GameHostTabTest, FlashGameRunsInATabThatFollowsTheWindowAndEndsTheHostWhenClosed) {
  TTabItem* tab = OpenEmbeddedGame();
  ASSERT_TRUE(tab);
  ASSERT_TRUE(game);
  // The game page has painted inside the box: the tab's area shows the page's colour.
  EXPECT_TRUE(WaitUntil([&] {
    const QImage shot = form->screen()->grabWindow(form->winId()).toImage();
    const QPoint inside = tab->Panel->mapTo(form.get(), QPoint(tab->Panel->width() - 20, tab->Panel->height() - 20));
    return shot.pixelColor(inside * shot.devicePixelRatio()) == QColor(0x22, 0xaa, 0x77);
  }, 30000));
  EXPECT_TRUE(WaitUntil([&] { return HeaderShownSelected(2); }));
  const QString dir = QStringLiteral(MVGB_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  form->screen()->grabWindow(form->winId()).save(dir + "/game_tab.png");

  // The main window's resize fits the game window again.
  form->resize(820, 560);
  ExpectFitted(tab, Container(tab));
  // The same address again selects the tab and starts no second host.
  tabs->Control()->SetItemIndex(0);
  RequestGame();
  EXPECT_EQ(tabs->Control()->TabCount(), 3);
  EXPECT_EQ(tabs->Control()->ItemIndex(), 2);
  EXPECT_EQ(starts, 1);

  tabs->CloseTab(tab);
  EXPECT_EQ(tabs->Control()->TabCount(), 2);
  ExpectGameEnds();
}

// The game tab has its header in the strip like every tab: drawn with the game's title and
// selected, and the real pointer selects and closes it there.
TEST_F(GameHostTabTest, TheGameTabHasItsHeaderInTheStrip) {
  TTabItem* tab = OpenEmbeddedGame();
  ASSERT_TRUE(tab);
  EXPECT_TRUE(WaitUntil([&] { return HeaderShownSelected(2) && !HeaderShownSelected(1); }))
      << "the game tab's header is not drawn selected";
  EXPECT_TRUE(tab->isVisible());
  EXPECT_EQ(tab->FindStyleResource("Text")->property("text").toString(), QString::fromUtf8("贪吃蛇"));
  const QColor gameColour(0x22, 0xaa, 0x77);
  const QPoint middle(tab->Panel->width() / 2, tab->Panel->height() / 2);
  EXPECT_TRUE(WaitUntil([&] { return ShownColour(tab->Panel, middle) == gameColour; }, 30000));
  // The download layer covers the tabs: the game's window goes with the parked tab control.
  QWidget* centre = form->findChild<QWidget*>("CentreLyt");
  ASSERT_TRUE(centre);
  ClickOnScreen(form->findChild<QWidget*>("Nav7"), QPoint(10, 10));
  EXPECT_TRUE(WaitUntil([&] {
    return ShownColour(centre, QPoint(centre->width() / 2, centre->height() / 2)) != gameColour;
  })) << "the game's window shows over the download layer";

  ClickOnScreen(form->findChild<QWidget*>("Nav1"), QPoint(10, 10));  // 我的游戏, back to the tabs
  EXPECT_TRUE(WaitUntil([&] { return tabs->Control()->ItemIndex() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return HeaderShownSelected(0) && !HeaderShownSelected(2); }));
  EXPECT_TRUE(WaitUntil([&] { return State(window) && !State(window)->viewable; }));
  ClickHeader(tab);
  EXPECT_TRUE(WaitUntil([&] { return tabs->Control()->ItemIndex() == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return HeaderShownSelected(2) && !HeaderShownSelected(0); }));
  EXPECT_TRUE(WaitUntil([&] { return State(window) && State(window)->viewable; }));
  EXPECT_TRUE(WaitUntil([&] { return ShownColour(tab->Panel, middle) == gameColour; }));

  ClickClose(tab);
  EXPECT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 2; }));
  EXPECT_EQ(tabs->Control()->ItemIndex(), 1);
  ExpectGameEnds();
}

// The whole way inside the box: the portal's 小游戏 page, opened from the navigation bar, gets a
// click on a game card's 开始游戏 in its own page; the box starts the game host (its own starter)
// and the host's window ends up in a tab of its own, showing the game. Closing the tab from its
// header ends the host, whose window then goes away.
struct PortalGameInBoxTest : GameHostTabTest {
  void SetUp() override {
    ConnectToX();
    if (IsSkipped()) return;
    ASSERT_GT(portal.port, 0);
    test::UseContentServer(portal.BaseUrl());
    ASSERT_TRUE(TMvCore::Load());  // the page's requests go through the core module, as in the box
    form = std::make_unique<TMainForm>(CreateMainFormParts(), [] { return false; });
    tabs = dynamic_cast<TBrowserTabs*>(form->Parts().Tabs.get());
    ASSERT_TRUE(tabs);
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(form->Findable());
    ASSERT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 2; }));
  }
  test::PortalProcess portal;
};

TEST_F(PortalGameInBoxTest, ACardOfTheSmallGamesPageRunsTheGameInATab) {
  auto* nav = form->findChild<QWidget*>("Nav4");  // 小游戏
  ASSERT_TRUE(nav);
  ClickOnScreen(nav, nav->rect().center());
  ASSERT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 3 && Tab(2)->Browser; }));
  QWebEnginePage* page = Tab(2)->Browser->page();
  ASSERT_TRUE(WaitUntil([&] {
    return test::RunScript(page, "!!window.mvbox && !!document.querySelector('.card .play')").toBool();
  }, 30000));
  const QString title = test::RunScript(page, "document.querySelector('.card h2').textContent").toString();
  ASSERT_FALSE(title.isEmpty());
  test::RunScript(page, "document.querySelector('.card .play').click(); true");

  ASSERT_TRUE(WaitUntil([&] {
    return tabs->Control()->TabCount() == 4 && Tab(3)->GameWindow != 0 && Container(Tab(3)) &&
           tabs->Control()->ItemIndex() == 3;
  }, 60000)) << "tabs " << tabs->Control()->TabCount();
  TTabItem* tab = Tab(3);
  window = static_cast<xcb_window_t>(tab->GameWindow);
  EXPECT_EQ(tab->Kind, 0);
  EXPECT_EQ(tab->Text(), title);
  EXPECT_TRUE(tab->Address.endsWith(".html")) << tab->Address.toStdString();
  ExpectFitted(tab, Container(tab));
  // The game has drawn its field and its paddle (somewhere on the paddle's line, 30 pixels above
  // the bottom) inside the tab, and the tab's header is drawn selected.
  const auto paddleShown = [&] {
    const QImage shot = Shot();
    const int line = tab->Panel->height() - 30 - 7;
    for (int x = 0; x < tab->Panel->width(); x += 4)
      if (shot.pixelColor(tab->Panel->mapTo(form.get(), QPoint(x, line)) * shot.devicePixelRatio()) ==
          QColor(0x62, 0xb0, 0xe8))
        return true;
    return false;
  };
  EXPECT_TRUE(WaitUntil([&] {
    return ShownColour(tab->Panel, QPoint(10, 10)) == QColor(0x10, 0x2a, 0x43) && paddleShown() &&
           HeaderShownSelected(3);
  }, 30000));
  // As the X server shows it: a picture rendered by the toolkit would leave out the game's window.
  QDir().mkpath(QStringLiteral(MVGB_SCREENSHOT_DIR));
  Shot().save(QStringLiteral(MVGB_SCREENSHOT_DIR) + "/game_tab_portal.png");

  ClickClose(tab);
  EXPECT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 3; }));
  EXPECT_TRUE(WaitUntil([&] { return !State(window).has_value(); }, 30000)) << "the host's window stays";
}

// The portal's browser games outside the box: a card's 开始游戏 opens the game page, and the game
// answers the keyboard (the paddle moves, the space bar starts a round and the ball flies).
TEST(PortalBrowserGameTest, TheCardOpensAGameThatPlays) {
  test::TabsTestApp();
  test::PortalProcess portal;
  ASSERT_GT(portal.port, 0);
  QWebEngineView view;
  view.resize(640, 480);
  view.show();
  view.load(QUrl(QString::fromStdString(portal.BaseUrl() + "/v5/flash/")));
  ASSERT_TRUE(WaitUntil([&] {
    return test::RunScript(view.page(), "!!document.querySelector('.card .play')").toBool();
  }));
  test::RunScript(view.page(), "document.querySelector('.card .play').click(); true");
  ASSERT_TRUE(WaitUntil([&] { return view.url().path() == "/games/BounceBall.html" && view.title() == QString::fromUtf8("弹弹球"); }));
  ASSERT_TRUE(WaitUntil([&] { return test::RunScript(view.page(), "typeof window.game").toString() == "object"; }));
  const double paddle = test::RunScript(view.page(), "game.paddle.x").toDouble();
  // The keys go to the page as its keyboard events: key input through the display needs the
  // window active, which a display without a window manager grants or drops at random.
  const auto key = [&](const char* type, const char* name) {
    test::RunScript(view.page(), QStringLiteral("window.dispatchEvent(new KeyboardEvent('%1', {key: '%2'})); true")
                                     .arg(QLatin1String(type), QLatin1String(name)));
  };
  key("keydown", "ArrowLeft");
  EXPECT_TRUE(WaitUntil([&] { return test::RunScript(view.page(), "game.paddle.x").toDouble() < paddle; }));
  key("keyup", "ArrowLeft");
  key("keydown", " ");
  EXPECT_TRUE(WaitUntil([&] { return test::RunScript(view.page(), "game.running").toBool(); }));
  const double y = test::RunScript(view.page(), "game.ball.y").toDouble();
  EXPECT_TRUE(WaitUntil([&] { return test::RunScript(view.page(), "game.ball.y").toDouble() != y; }));
}

TEST_F(GameHostTabTest, TheBoxEndingEndsTheHost) {
  ASSERT_TRUE(OpenEmbeddedGame());
  form.reset();
  ExpectGameEnds();
}

/// "PlayGame.Info" then "PlayGame.Embed" for `window`, as process `sender` sends them.
void Announce(TPageApi& pageApi, xcb_window_t window, int32_t sender, const std::string& title = "t") {
  const std::string hwnd = std::to_string(window);
  TPageApi::Dispatch(R"({"apiName":"PlayGame.Info","title":")" + title + R"(","url":"","hwnd":)" + hwnd + "}", pageApi,
                     sender);
  TPageApi::Dispatch(R"({"apiName":"PlayGame.Embed","hwnd":)" + hwnd + "}", pageApi, sender);
}

// A host announcing its window again (its page reloaded) gets its tab back, not a second one.
TEST_F(GameWindowTest, AHostsSecondAnnouncementSelectsItsTab) {
  TMainForm form(CreateMainFormParts(), [] { return false; });
  auto* tabs = dynamic_cast<TBrowserTabs*>(form.Parts().Tabs.get());
  auto* pageApi = dynamic_cast<TPageApi*>(form.Parts().PageApi.get());
  ASSERT_TRUE(tabs && pageApi);
  form.resize(1000, 700);
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 2; }));
  RegisterGameHostForTesting(game->Pid());
  Announce(*pageApi, window, game->Pid(), "first");
  ASSERT_EQ(tabs->Control()->TabCount(), 3);
  auto* tab = qobject_cast<TTabItem*>(tabs->Control()->Tab(2));
  QWidget* container = tab->Panel->findChild<QWidget*>("GameContainer");
  ASSERT_TRUE(container);
  ExpectFitted(tab, container);
  tabs->Control()->SetItemIndex(0);
  Announce(*pageApi, window, game->Pid(), "again");
  EXPECT_EQ(tabs->Control()->TabCount(), 3);
  EXPECT_EQ(tabs->Control()->ItemIndex(), 2);
  EXPECT_EQ(tab->Panel->findChild<QWidget*>("GameContainer"), container);
  ExpectFitted(tab, container);
  EXPECT_TRUE(game->Running()) << "the game ended with " << game->WaitFor(0).value_or(-1);
}

// Any process of the user reaches the box's channel. A window is taken only from a running host
// the box started, and only that host's own window, never the box's: the others stay where they
// are, untouched also when the box ends.
TEST_F(GameWindowTest, AWindowThatIsNoHostsOwnIsNotTaken) {
  std::optional<os::Process> host;
  ASSERT_NE(StartWindow(host), 0u);
  RegisterGameHostForTesting(host->Pid());
  RegisterGameHostForTesting(static_cast<int32_t>(getpid()));  // so that only the own-window rule holds
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  ASSERT_TRUE(State(window));
  const TWindowState before = *State(window);
  ASSERT_EQ(before.parent, root);
  {
    TMainForm form(CreateMainFormParts(), [] { return false; });
    auto* tabs = dynamic_cast<TBrowserTabs*>(form.Parts().Tabs.get());
    auto* pageApi = dynamic_cast<TPageApi*>(form.Parts().PageApi.get());
    ASSERT_TRUE(tabs && pageApi);
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 2; }));
    struct TCase {
      const char* what;
      xcb_window_t window;
      int32_t sender;
    };
    // A native part of the main window, labelled as the sender's (any client of the display can
    // set the label).
    const auto part = static_cast<xcb_window_t>(qobject_cast<TTabItem*>(tabs->Control()->Tab(0))->Panel->winId());
    const xcb_atom_t pidAtom = [&] {
      xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 11, "_NET_WM_PID"), nullptr);
      const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      std::free(r);
      return atom;
    }();
    const auto self = static_cast<uint32_t>(getpid());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, part, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &self);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    const xcb_window_t partParent = State(part) ? State(part)->parent : 0;
    const TCase cases[] = {
        {"its own window, from a process the box did not start", window, game->Pid()},
        {"another program's window, from a host", window, host->Pid()},
        {"the box's main window, from a process whose windows these are", static_cast<xcb_window_t>(form.winId()),
         static_cast<int32_t>(getpid())},
        {"a part of the box's main window, from a process whose windows these are", part,
         static_cast<int32_t>(getpid())},
        {"a window, from an unknown sender", window, 0},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.what);
      Announce(*pageApi, c.window, c.sender);
      EXPECT_EQ(tabs->Control()->TabCount(), 2);
    }
    xcb_connection_t* boxConnection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(boxConnection, xcb_get_input_focus(boxConnection), nullptr));
    ASSERT_TRUE(State(window));
    EXPECT_EQ(State(window)->parent, root);
    ASSERT_TRUE(State(part));
    EXPECT_EQ(State(part)->parent, partParent);
  }
  // The box has ended; what it asked of the X server on the way out is done (its window
  // operations wait for the server's answer).
  ASSERT_TRUE(State(window));
  EXPECT_EQ(State(window)->parent, root);
  EXPECT_EQ(State(window)->width, before.width);
  EXPECT_TRUE(State(window)->viewable);
  EXPECT_TRUE(game->Running()) << "the program ended with " << game->WaitFor(0).value_or(-1);
  host->Kill();
  host->Wait();
}

// Once a host has ended the X server may give its window's id to another program's window. The
// tab lets go of the id: the box neither moves nor closes that window, also when it ends.
TEST_F(GameWindowTest, AnEndedHostsWindowIdIsLetGo) {
  std::optional<os::Process> host;
  ASSERT_NE(StartWindow(host), 0u);
  RegisterGameHostForTesting(host->Pid());
  // A window that names the host as its program: the same id, after the host, names this window
  // of a program that is not the box's host.
  std::optional<os::Process> innocent;
  const xcb_window_t reused = StartWindow(innocent, std::to_string(host->Pid()));
  ASSERT_NE(reused, 0u);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  {
    TMainForm form(CreateMainFormParts(), [] { return false; });
    auto* tabs = dynamic_cast<TBrowserTabs*>(form.Parts().Tabs.get());
    auto* pageApi = dynamic_cast<TPageApi*>(form.Parts().PageApi.get());
    ASSERT_TRUE(tabs && pageApi);
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 2; }));
    TPageApi::Dispatch(R"({"apiName":"PlayGame.Info","title":"t","url":"","hwnd":)" + std::to_string(reused) + "}",
                       *pageApi, host->Pid());
    ASSERT_EQ(tabs->Control()->TabCount(), 3);
    auto* tab = qobject_cast<TTabItem*>(tabs->Control()->Tab(2));
    EXPECT_EQ(tab->GameWindow, reused);
    host->Kill();
    host->Wait();
    EXPECT_TRUE(WaitUntil([&] { return tab->GameWindow == 0; })) << "the tab still holds the id";
    // The id is now the other program's: a late "PlayGame.Embed" of the ended host takes nothing.
    TPageApi::Dispatch(R"({"apiName":"PlayGame.Embed","hwnd":)" + std::to_string(reused) + "}", *pageApi,
                       host->Pid());
  }
  ASSERT_TRUE(State(reused));
  EXPECT_EQ(State(reused)->parent, root);
  EXPECT_TRUE(State(reused)->viewable) << "the box hid the window on its way out";
  EXPECT_TRUE(innocent->Running()) << "the program ended with " << innocent->WaitFor(0).value_or(-1);
  innocent->Kill();
  innocent->Wait();
}

// A tab whose host has ended holds an id the X server may have given to another program's window
// by now: fitting the tab (a resize before the box saw the host end) leaves that window alone.
TEST_F(GameWindowTest, AResizeAfterTheHostEndedLeavesTheIdAlone) {
  auto ended = os::Process::Spawn({"/bin/true"});
  ASSERT_TRUE(ended);
  const int32_t host = static_cast<int32_t>(ended->Pid());
  ended->Wait();
  QWidget holder;
  auto tab = ShownTab(holder);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
  ASSERT_TRUE(State(window));
  const TWindowState before = *State(window);
  tab->GameHost = host;
  tab->GameWindow = window;  // the id, now another program's window at the top
  tab->SetExeSize();
  EXPECT_EQ(tab->GameWindow, 0u);
  ASSERT_TRUE(State(window));
  EXPECT_EQ(State(window)->parent, before.parent);
  EXPECT_EQ(State(window)->width, before.width);
  EXPECT_EQ(State(window)->height, before.height);
}

TEST_F(GameWindowTest, EmbedForAWindowNoTabHoldsDoesNothing) {
  TMainForm form(CreateMainFormParts(), [] { return false; });
  auto* tabs = dynamic_cast<TBrowserTabs*>(form.Parts().Tabs.get());
  auto* pageApi = dynamic_cast<TPageApi*>(form.Parts().PageApi.get());
  ASSERT_TRUE(tabs && pageApi);
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return tabs->Control()->TabCount() == 2; }));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  ASSERT_TRUE(State(window));
  const TWindowState before = *State(window);
  ASSERT_EQ(before.parent, root);
  const int selected = tabs->Control()->ItemIndex();
  // A window nobody announced, and the id 0, which the browser tabs hold as their game window.
  for (const std::string& hwnd : {std::to_string(window), std::string("0")}) {
    TPageApi::Dispatch(R"({"apiName":"PlayGame.Embed","hwnd":)" + hwnd + "}", *pageApi);
  }
  // An announcement without a window (the id 0, missing, or no X11 id) opens no tab.
  for (const std::string& hwnd : {std::string(R"(,"hwnd":0)"), std::string(), std::string(R"(,"hwnd":"x")")})
    TPageApi::Dispatch(R"({"apiName":"PlayGame.Info","title":"t","url":"")" + hwnd + "}", *pageApi);
  // Whatever the box asked of the X server while handling the requests has been done once a
  // round trip on its connection returns.
  xcb_connection_t* boxConnection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  std::free(xcb_get_input_focus_reply(boxConnection, xcb_get_input_focus(boxConnection), nullptr));
  EXPECT_EQ(tabs->Control()->TabCount(), 2);
  EXPECT_EQ(tabs->Control()->ItemIndex(), selected);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(qobject_cast<TTabItem*>(tabs->Control()->Tab(i))->Panel->findChild<QWidget*>("GameContainer"), nullptr);
  ASSERT_TRUE(State(window));
  EXPECT_EQ(State(window)->parent, root);
  EXPECT_EQ(State(window)->x, before.x);
  EXPECT_EQ(State(window)->width, before.width);
}

}  // namespace
}  // namespace mvgb::box
