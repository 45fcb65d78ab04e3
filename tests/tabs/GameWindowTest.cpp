// A hosted game's window: a window of another process (tabs_game_window) taken into a tab's panel
// the way the box embeds a game. The test watches it through its own X connection: SetExeSize gives
// it the panel's size at the panel's origin, mapped; it is seen only while its tab is; closing asks
// the game to close, and the game ends.
#include <QApplication>
#include <QTest>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "TabsTestSupport.h"
#include "TestSupport.h"
#include "platform/Process.h"
#include "shell/tabs/BrowserTabs.h"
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
    test::TabsTestApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const std::string idFile = test::NewTempDir("game") + "/window";
    game = os::Process::Spawn({test::TestProgramDir() + "tabs_game_window", idFile});
    ASSERT_TRUE(game);
    ASSERT_TRUE(WaitUntil([&] { return std::ifstream(idFile).good() || !game->Running(); }));
    std::ifstream(idFile) >> window;
    ASSERT_NE(window, 0u) << "the game program ended with " << game->WaitFor(0).value_or(-1);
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
  void ExpectFitted(TTabItem* tab) {
    const xcb_window_t panel = NativeWindow(tab->Panel);
    const qreal ratio = tab->Panel->devicePixelRatioF();
    const int width = static_cast<int>(tab->Panel->width() * ratio);
    const int height = static_cast<int>(tab->Panel->height() * ratio);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    std::optional<TWindowState> seen, panelSeen;
    const bool fitted = WaitUntil([&] {
      seen = State(window);
      panelSeen = State(panel);
      return seen && panelSeen && panelSeen->width == width && panelSeen->height == height &&
             seen->parent == panel && seen->x == 0 && seen->y == 0 && seen->width == width &&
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

}  // namespace
}  // namespace mvgb::box
