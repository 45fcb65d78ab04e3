// The message box and the tip window: buttons and results, centring, the slide-in position,
// the idle close, the run button's failure display.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "TestSupport.h"
#include "shell/MessageBoxForm.h"
#include "shell/PictureButton.h"
#include "shell/TipForm.h"
#include "platform/Automation.h"
#include "text/Json.h"

#include <stdlib.h>

using namespace mvgb;
using namespace mvgb::box;

namespace {

/// Acts on the message window once it is showing, from inside its modal loop.
void WhenMessageBoxShows(std::function<void(TMessageBoxForm*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, poll] {
    auto* form = qobject_cast<TMessageBoxForm*>(QApplication::activeModalWidget());
    if (form && form->isVisible()) {
      act(form);
      return;
    }
    QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { test::BoxTestApp(); }
};

TEST_F(DialogTest, MessageBoxButtonSetsAndResults) {
  QWidget owner;
  owner.setGeometry(100, 80, 893, 656);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  struct Case {
    int buttons;
    const char* press;
    int result;
  };
  const std::vector<Case> cases = {
      {3, "BtnYes", 6}, {3, "BtnNo", 7}, {3, "BtnClose", 11}, {4, "BtnOK", 1}, {4, "BtnClose", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.press) + " of set " + std::to_string(c.buttons));
    bool seen = false;
    WhenMessageBoxShows([&](TMessageBoxForm* form) {
      seen = true;
      EXPECT_EQ(form->size(), QSize(320, 150));
      const QRect over = owner.frameGeometry();
      EXPECT_EQ(form->pos(), QPoint(over.left() + (over.width() - 320) / 2, over.top() + (over.height() - 150) / 2));
      EXPECT_EQ(form->TxtTitle->text(), QStringLiteral("删除下载"));
      EXPECT_EQ(form->BtnYes->isVisible(), c.buttons == 3);
      EXPECT_EQ(form->BtnNo->isVisible(), c.buttons == 3);
      EXPECT_EQ(form->BtnOK->isVisible(), c.buttons == 4);
      EXPECT_EQ(form->BtnYes->text(), QStringLiteral("是"));
      EXPECT_EQ(form->BtnNo->text(), QStringLiteral("否"));
      EXPECT_EQ(form->BtnOK->text(), QStringLiteral("确定"));
      if (c.buttons == 3 && c.result == 6) test::SaveScreenshot(form, "message-box-yes-no");
      QTest::mouseClick(form->findChild<QAbstractButton*>(c.press), Qt::LeftButton);
    });
    EXPECT_EQ(ShowMessageBox(&owner, QStringLiteral("删除下载"), QStringLiteral("确定要删除 测试游戏 吗？"), c.buttons),
              c.result);
    EXPECT_TRUE(seen);
  }
}

class TipTest : public DialogTest {
 protected:
  QRect Work() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(TipTest, SlidesInToOnePixelAboveTheWorkAreasBottomRight) {
  const std::string icon = test::NewTempDir("icon") + "/icon.png";
  QPixmap picture(64, 64);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(icon)));
  QWidget main;
  main.show();
  const QString record = QString::fromStdString(R"({"type":"ExeGame","id":7,"name":"测试游戏","icon":")" + icon +
                                                R"(","fullFileName":"/games/7/run"})");
  QPointer<TTipForm> tip = ShowTip(record, &main);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->size(), QSize(260, 146));
  const QRect work = Work();
  EXPECT_EQ(tip->pos(), QPoint(work.left() + work.width() - 260 - 1, work.top() + work.height() - 146 - 1));
  EXPECT_EQ(tip->TxtGameName->text(), QStringLiteral("测试游戏"));
  EXPECT_FALSE(tip->IconImg->pixmap().isNull());
  EXPECT_EQ(tip->Game()->at("id"), 7);
  test::SaveScreenshot(tip, "tip");
  QTest::mouseClick(tip->BtnClose, Qt::LeftButton);
  EXPECT_TRUE(test::WaitUntil([&] { return tip.isNull(); }));  // closing destroys it
}

TEST_F(TipTest, RecordWithoutIconOrNameLeavesThemEmpty) {
  TTipForm tip;
  tip.SetGame(R"({"id":1,"icon":"/no/such/picture.png"})");
  EXPECT_TRUE(tip.IconImg->pixmap().isNull());
  EXPECT_TRUE(tip.TxtGameName->text().isEmpty());
  tip.SetGame("not json");
  EXPECT_FALSE(tip.Game().has_value());
}

// The idle count runs on the tip's one-second timer. The test stops that timer and gives the
// ticks itself, so that every count is exact however busy the machine is.
TEST_F(TipTest, ClosesAfterElevenIdleSecondsAndAClickRestartsTheCount) {
  QWidget other;  // holds the focus
  other.setGeometry(50, 50, 300, 200);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QPointer<TTipForm> alone = new TTipForm();
  QPointer<TTipForm> clicked = new TTipForm();
  for (TTipForm* tip : {alone.data(), clicked.data()}) {
    EXPECT_TRUE(tip->Timer1->isActive());
    EXPECT_EQ(tip->Timer1->interval(), 1000);
    tip->Timer1->stop();
    tip->show();
  }
  alone->SetGame(R"({"name":"甲"})");
  clicked->SetGame(R"({"name":"乙"})");
  // Every tick is a second out of the foreground: before each, the focus is seen on `other` and
  // on no tip (focus changes come from the X server in their own time; closing a window may
  // hand the focus on to another).
  const auto focusOnOther = [&] {
    other.activateWindow();
    return test::WaitUntil([&] {
      return other.isActiveWindow() && !(alone && alone->isActiveWindow()) && !(clicked && clicked->isActiveWindow());
    });
  };
  const auto tick = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      ASSERT_TRUE(focusOnOther());
      for (TTipForm* tip : {alone.data(), clicked.data()})
        if (tip) tip->Timer1Timer();
    }
  };
  tick(3);
  EXPECT_EQ(alone->IdleTicks(), 3);
  QTest::mouseClick(clicked->TxtGameName, Qt::LeftButton);  // clicking into it restarts the count
  EXPECT_EQ(clicked->IdleTicks(), 0);
  tick(7);
  ASSERT_FALSE(alone.isNull());
  EXPECT_TRUE(alone->isVisible());  // ten idle seconds: still there
  EXPECT_EQ(alone->IdleTicks(), 10);
  tick(1);
  EXPECT_FALSE(alone && alone->isVisible());  // the eleventh closes it, and closing destroys it
  EXPECT_TRUE(test::WaitUntil([&] { return alone.isNull(); }));
  ASSERT_FALSE(clicked.isNull());
  EXPECT_TRUE(clicked->isVisible());  // its count started again at the click
  EXPECT_EQ(clicked->IdleTicks(), 8);
  tick(2);
  ASSERT_FALSE(clicked.isNull());
  EXPECT_TRUE(clicked->isVisible());
  tick(1);
  EXPECT_FALSE(clicked && clicked->isVisible());
  EXPECT_TRUE(test::WaitUntil([&] { return clicked.isNull(); }));
}

TEST_F(TipTest, RunStartsTheGameThroughTheBrokerAndCloses) {
  const std::string log = test::NewTempDir("broker") + "/calls.txt";
  setenv("MVGB_RECORDING_BROKER_LOG", log.c_str(), 1);
  ASSERT_TRUE(os::RegisterAutomationServer("MvGameBox.Manager", MVGB_STAND_INS_DIR "/libRecordingBroker.so"));
  QPointer<TTipForm> tip = new TTipForm();
  tip->SetGame(R"({"type":"ExeGame","id":3,"name":"游戏","fullFileName":"/games/3/run","icon":""})");
  tip->show();
  QTest::mouseClick(tip->BtnRun, Qt::LeftButton);
  EXPECT_TRUE(test::WaitUntil([&] { return tip.isNull(); }));
  os::UnregisterAutomationServer("MvGameBox.Manager");
  unsetenv("MVGB_RECORDING_BROKER_LOG");

  // The start is the first call; the game's start stamp (its stored record read, then the lists
  // told) follows it.
  const std::string calls = test::ReadFile(log);
  const auto call = text::ParseJson(calls.substr(0, calls.find('\n')));
  ASSERT_TRUE(call.has_value()) << calls;
  EXPECT_EQ(text::JsonString(*call, "api"), "System.ShellExecute");
  const auto args = text::ParseJson(text::JsonString(*call, "args"));
  ASSERT_TRUE(args && args->is_object());
  const text::Json expected = {{"type", "ExeGame"}, {"id", 3}, {"name", "游戏"}, {"fullFileName", "/games/3/run"},
                               {"icon", ""}, {"verb", "open"}, {"file", "/games/3/run"}};
  EXPECT_EQ(*args, expected);
}

TEST_F(TipTest, RunFailureReachesTheErrorDisplayAndTheTipStays) {
  // No broker is registered in the test's world: starting the game fails loudly.
  QPointer<TTipForm> tip = new TTipForm();
  tip->SetGame(R"({"type":"ExeGame","id":3,"name":"游戏","fullFileName":"/games/3/run"})");
  tip->show();
  QString shown;
  WhenMessageBoxShows([&](TMessageBoxForm* form) {
    shown = form->TxtContent->text();
    test::SaveScreenshot(form, "tip-run-failure");
    QTest::mouseClick(form->BtnOK, Qt::LeftButton);
  });
  QTest::mouseClick(tip->BtnRun, Qt::LeftButton);
  EXPECT_TRUE(shown.contains("MvGameBox.Manager")) << shown.toStdString();
  ASSERT_FALSE(tip.isNull());
  EXPECT_TRUE(tip->isVisible());

  tip->SetGame("");  // without a record the button only closes the tip
  QTest::mouseClick(tip->BtnRun, Qt::LeftButton);
  EXPECT_TRUE(test::WaitUntil([&] { return tip.isNull(); }));
}

}  // namespace
