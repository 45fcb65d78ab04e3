// The tab control on its own: header geometry, the selection rules, the sliding strip and its
// bounds, the wheel, deleting tabs, and a press on a header.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "TabsTestSupport.h"
#include "shell/tabs/NxTabControl.h"
#include "shell/tabs/NxTabItem.h"
#include "shell/tabs/TabItem.h"

namespace mvgb::box {
namespace {

using test::WaitUntil;


struct TabControlTest : ::testing::Test {
  void SetUp() override {
    test::TabsTestApp();
    control = std::make_unique<TvgNxTabControl>();
    control->resize(600, 400);
    control->show();
  }
  void AddTabs(int count) {
    for (int i = 0; i < count; ++i) {
      auto* item = new TvgNxTabItem("NxTabItemStyle");
      item->SetText(QString("tab %1").arg(i));
      control->AddTab(item);
    }
  }
  /// The strip's slide (made at the first one).
  QVariantAnimation* Slide() const { return control->findChild<QVariantAnimation*>(); }
  /// Waits for the strip's slide (if any) to end and answers where it stopped.
  int StripRest() {
    EXPECT_TRUE(WaitUntil([&] { return !Slide() || Slide()->state() == QAbstractAnimation::Stopped; }));
    return control->SlipRectangle()->x();
  }
  void Wheel(int delta) {
    QWidget* strip = control->SlipRectangle();
    const QPointF at(5, 5);
    QWheelEvent event(at, strip->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &event);
  }
  std::unique_ptr<TvgNxTabControl> control;
};

TEST_F(TabControlTest, RealignPlacesHeadersStripAndContent) {
  AddTabs(3);
  control->SetItemIndex(1);
  EXPECT_EQ(control->TopBackground()->geometry(), QRect(0, 0, 600, 28));
  EXPECT_EQ(control->Content()->geometry(), QRect(0, 28, 600, 372));
  EXPECT_EQ(control->SlipRectangle()->width(), 3 * 127 + 3 * 4 + 4);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TvgNxTabItem* tab = control->Tab(i);
    EXPECT_EQ(tab->geometry(), QRect(i * 127 + (i + 1) * 4, 0, 127, 28));
    EXPECT_EQ(tab->Layout()->parentWidget(), control->Content());
    EXPECT_EQ(tab->Layout()->geometry(), QRect(0, 0, 600, 372));
    EXPECT_EQ(tab->Layout()->isVisible(), i == 1);
    EXPECT_EQ(tab->IsSelected(), i == 1);
  }
  // Fewer tabs than fit: the strip stays at 0.
  EXPECT_EQ(StripRest(), 0);
}

TEST_F(TabControlTest, ItemIndexIgnoresOutOfRangeAndUnchanged) {
  AddTabs(2);
  QSignalSpy change(control.get(), &TvgNxTabControl::OnChange);
  EXPECT_EQ(control->ItemIndex(), -1);
  const struct {
    int index;
    int expectIndex;
    int expectChanges;
  } steps[] = {{-1, -1, 0}, {2, -1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 1, 2}, {5, 1, 2}};
  for (const auto& step : steps) {
    control->SetItemIndex(step.index);
    EXPECT_EQ(control->ItemIndex(), step.expectIndex) << "after " << step.index;
    EXPECT_EQ(change.count(), step.expectChanges) << "after " << step.index;
  }
  EXPECT_FALSE(control->Tab(0)->IsSelected());
  EXPECT_TRUE(control->Tab(1)->IsSelected());
}

TEST_F(TabControlTest, SelectingFarHeadersSlidesTheStripWithinBounds) {
  AddTabs(10);  // 10 x 131 + 4 = 1314 wide in a 600 wide header area
  const int lowest = -(1314 - 600);
  control->SetItemIndex(9);
  EXPECT_EQ(StripRest(), lowest);
  // The last header ends 4 pixels before the right edge.
  EXPECT_EQ(control->SlipRectangle()->x() + control->Tab(9)->geometry().right() + 1, 600 - 4);
  // Back to the first: it starts 4 pixels after the left edge, the strip at 0.
  control->SetItemIndex(0);
  EXPECT_EQ(StripRest(), 0);
  // One in the middle from the far right: starts at the padding.
  control->SetItemIndex(9);
  StripRest();
  control->SetItemIndex(3);
  EXPECT_EQ(StripRest() + control->Tab(3)->x(), 4);
  // ScrollTo keeps its bounds.
  control->ScrollTo(500);
  EXPECT_EQ(StripRest(), 0);
  control->ScrollTo(-5000);
  EXPECT_EQ(StripRest(), lowest);
}

// The slide's course on its own clock, which the test moves: 0.6 s with a quadratic ease-out, so
// half the time brings the strip three quarters of the way.
TEST_F(TabControlTest, TheStripSlidesOverTime) {
  AddTabs(10);
  const int lowest = -(1314 - 600);
  control->SetItemIndex(9);
  QVariantAnimation* slide = Slide();
  ASSERT_NE(slide, nullptr);
  ASSERT_EQ(slide->state(), QAbstractAnimation::Running);
  slide->pause();  // from here on only the test moves the clock
  EXPECT_EQ(slide->duration(), 600);
  const struct {
    int ms;
    int x;
  } course[] = {{0, 0}, {150, -312}, {300, -536}, {600, lowest}};  // 714 x 0.4375, 714 x 0.75
  for (const auto& at : course) {
    slide->setCurrentTime(at.ms);
    EXPECT_EQ(control->SlipRectangle()->x(), at.x) << at.ms << " ms";
  }
  EXPECT_EQ(StripRest(), lowest);
}

TEST_F(TabControlTest, WheelSlidesAndStopsAtBothEnds) {
  AddTabs(10);
  const int lowest = -(1314 - 600);
  Wheel(120);  // away from the user: strip x - 240
  EXPECT_EQ(StripRest(), -240);
  for (int i = 0; i < 5; ++i) Wheel(120);
  EXPECT_EQ(StripRest(), lowest);
  Wheel(-120);
  EXPECT_EQ(StripRest(), lowest + 240);
  for (int i = 0; i < 5; ++i) Wheel(-120);
  EXPECT_EQ(StripRest(), 0);
}

TEST_F(TabControlTest, WheelDoesNothingWhenAllHeadersFit) {
  AddTabs(2);
  Wheel(120);
  EXPECT_EQ(StripRest(), 0);
}

TEST_F(TabControlTest, DeleteTabRenumbersAndKeepsTheSelection) {
  AddTabs(4);
  QPointer<TvgNxTabItem> doomed = control->Tab(1);
  QPointer<QWidget> doomedContent = doomed->Layout();
  TvgNxTabItem* selected = control->Tab(2);
  control->SetItemIndex(2);
  control->DeleteTab(7);  // no such tab
  EXPECT_EQ(control->TabCount(), 4);
  control->DeleteTab(1);
  EXPECT_TRUE(doomed.isNull());
  EXPECT_TRUE(doomedContent.isNull());  // the content goes with its tab
  ASSERT_EQ(control->TabCount(), 3);
  EXPECT_EQ(control->Tab(1), selected);
  EXPECT_EQ(control->ItemIndex(), 1);
  EXPECT_TRUE(selected->Layout()->isVisible());
  EXPECT_EQ(control->Tab(2)->geometry().x(), 2 * 127 + 3 * 4);  // realigned
  EXPECT_EQ(control->SlipRectangle()->width(), 3 * 131 + 4);
  // The selected tab itself: the one taking its place becomes selected.
  control->DeleteTab(1);
  EXPECT_EQ(control->ItemIndex(), 1);
  EXPECT_TRUE(control->Tab(1)->IsSelected());
  control->DeleteTab(1);
  control->DeleteTab(0);
  EXPECT_EQ(control->TabCount(), 0);
  EXPECT_EQ(control->SlipRectangle()->width(), 0);
}

TEST_F(TabControlTest, PressOnAHeaderSelectsItsTab) {
  AddTabs(3);
  control->SetItemIndex(0);
  QTest::mouseClick(control->Tab(2), Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(control->ItemIndex(), 2);
  QTest::mouseClick(control->Tab(1), Qt::RightButton, {}, QPoint(20, 10));
  EXPECT_EQ(control->ItemIndex(), 2);
}

TEST(TabItemTest, StylePartsAndProperties) {
  test::TabsTestApp();
  TvgNxTabItem boxTab("NxTabItemStyle");
  boxTab.SetShowCloseButton(true);
  boxTab.ApplyStyle();
  EXPECT_NE(boxTab.FindStyleResource("CloseButtonStyle"), nullptr);
  EXPECT_EQ(boxTab.FindStyleResource("Close"), nullptr);  // the box's style has no "Close" part
  EXPECT_EQ(boxTab.FontFill(), QColor(0, 0, 0, 255));

  TvgNxTabItem plain;
  plain.ApplyStyle();
  QWidget* close = plain.FindStyleResource("Close");
  ASSERT_NE(close, nullptr);
  plain.show();
  EXPECT_FALSE(close->isVisible());
  plain.SetShowCloseButton(true);
  EXPECT_TRUE(close->isVisible());
  QSignalSpy closeClick(&plain, &TvgNxTabItem::OnCloseClick);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(closeClick.count(), 1);
  // A content destroyed elsewhere is forgotten.
  auto* content = new QWidget();
  plain.SetLayout(content);
  delete content;
  EXPECT_EQ(plain.Layout(), nullptr);
}

// A hosted game's window is a window of another X client: the test makes one on its own
// connection and watches it through the X server.
TEST(TabItemTest, HostedGameWindowIsAskedToClose) {
  test::TabsTestApp();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(x));
  auto atom = [x](const char* name) {
    auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return a;
  };
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const xcb_window_t game = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, game, screen->root, 0, 0, 120, 90, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  const xcb_atom_t protocols = atom("WM_PROTOCOLS"), deleteWindow = atom("WM_DELETE_WINDOW");
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, game, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
  xcb_flush(x);

  free(xcb_get_geometry_reply(x, xcb_get_geometry(x, game), nullptr));  // the server has made it

  QWidget host;
  host.resize(500, 400);
  auto tab = std::make_unique<TTabItem>("游戏", "", 0);
  tab->Layout()->setParent(&host);
  tab->Layout()->setGeometry(0, 0, 400, 300);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  tab->GameWindow = game;
  // The tab's end asks the game window to close.
  tab.reset();
  bool asked = false;
  WaitUntil([&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        asked = asked || (message->window == game && message->type == protocols &&
                          message->data.data32[0] == deleteWindow);
      }
      free(event);
    }
    return asked;
  }, 5000);
  EXPECT_TRUE(asked);
  xcb_disconnect(x);
}

}  // namespace
}  // namespace mvgb::box
