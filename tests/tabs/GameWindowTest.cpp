// A hosted game's window: a window of another process (tabs_game_window) taken into a tab's panel
// the way the box embeds a game. The test watches it through its own X connection: SetExeSize gives
// it the panel's size at the panel's origin, mapped; it is seen only while its tab is; closing asks
// the game to close, and the game ends.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWebEngineView>
#include <QTest>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "../portal/PortalProcess.h"
#include "TabsTestSupport.h"
#include "TestSupport.h"
#include "platform/Process.h"
#include "shell/MainForm.h"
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
    const std::string idFile = test::NewTempDir("game") + "/window";
    game = os::Process::Spawn({test::TestProgramDir() + "tabs_game_window", idFile});
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitUntil([&] { return std::ifstream(idFile).good() || !game->Running(); }));
    std::ifstream(idFile) >> window;
    ASSERT_NE(window, 0u) << "the game program ended with " << game->WaitFor(0).value_or(-1);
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
  host.resize(640, 480);
  auto tab = std::make_unique<TTabItem>("游戏", "", 0);
  tab->Layout()->setParent(&host);
  tab->Layout()->setGeometry(0, 0, 400, 300);
  host.show();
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
  form->repaint();  // the new tab's header drawn before the picture is taken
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
  QWidget* input = view.focusProxy() ? view.focusProxy() : &view;
  view.activateWindow();
  input->setFocus();
  QTest::keyPress(input, Qt::Key_Left);
  EXPECT_TRUE(WaitUntil([&] { return test::RunScript(view.page(), "game.paddle.x").toDouble() < paddle; }));
  QTest::keyRelease(input, Qt::Key_Left);
  QTest::keyClick(input, Qt::Key_Space);
  EXPECT_TRUE(WaitUntil([&] { return test::RunScript(view.page(), "game.running").toBool(); }));
  const double y = test::RunScript(view.page(), "game.ball.y").toDouble();
  EXPECT_TRUE(WaitUntil([&] { return test::RunScript(view.page(), "game.ball.y").toDouble() != y; }));
}

TEST_F(GameHostTabTest, TheBoxEndingEndsTheHost) {
  ASSERT_TRUE(OpenEmbeddedGame());
  form.reset();
  ExpectGameEnds();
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
