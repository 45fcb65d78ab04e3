// The end of an account login: its completion runs on the main thread for the TUser that started
// it, never makes a TUser on the module's worker, lets the worker go when the TUser is gone first,
// and no second login starts before the first has ended on the main thread.
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "AccountsFixture.h"
#include "BoxTestSupport.h"
#include "accounts/MvUser.h"
#include "accounts/User.h"
#include "contracts/MvUserApi.h"
#include "shell/BoxMessages.h"

namespace mvgb::test {
namespace {

using box::GetUser;

std::atomic<int> CompletionsReturned{0};
void CompleteAndCount() {
  box::LoginComplete();
  ++CompletionsReturned;
}

/// The login reply waits until Release (at the latest when this goes).
class THeldReply {
 public:
  explicit THeldReply(FakeAccountServer& server) : FReleased(FRelease.get_future().share()) {
    server.SetHandler("1", [this, &server, released = FReleased](const TReceivedRequest& r, httplib::Response& res) {
      ++Received;
      released.wait();
      res.set_content(server.DefaultReply(r), "text/html");
    });
  }
  ~THeldReply() { Release(); }
  void Release() {
    if (!FDone.exchange(true)) FRelease.set_value();
  }
  std::atomic<int> Received{0};

 private:
  std::promise<void> FRelease;
  std::shared_future<void> FReleased;
  std::atomic<bool> FDone{false};
};

/// Swallows the calls posted to the TUser: they stay unrun, as when the box quits first.
class TCallSwallower : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MetaCall) return false;
    ++Swallowed;
    return true;
  }
  std::atomic<int> Swallowed{0};
};

/// Polls `done` without running the main thread's events.
bool WaitWithoutEvents(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(AccountsTest, CompletionAfterTheUserHasGoneMakesNoUserAndFreesTheWorker) {
  for (const bool postedFirst : {false, true}) {
    SCOPED_TRACE(postedFirst ? "the completion waits when the user goes" : "the user goes before the reply");
    THeldReply held(*Server);
    TCallSwallower swallower;
    const int returned = CompletionsReturned.load();
    box::TUser* user = &GetUser();
    ASSERT_TRUE(box::TMvUser::UserLogin(Name(), Digest(), &CompleteAndCount));
    ASSERT_TRUE(WaitWithoutEvents([&] { return held.Received.load() == 1; }));
    if (postedFirst) {
      user->installEventFilter(&swallower);
      held.Release();
      ASSERT_TRUE(WaitUntil([&] { return swallower.Swallowed.load() == 1; }));
      EXPECT_EQ(CompletionsReturned.load(), returned) << "the worker waits for the main thread";
    }
    delete user;  // as when the application ends
    held.Release();
    ASSERT_TRUE(WaitWithoutEvents([&] { return CompletionsReturned.load() == returned + 1; }));
    EXPECT_EQ(GetUser().thread(), QThread::currentThread()) << "the next TUser is the main thread's";
    EXPECT_TRUE(GetUser().UserName.isEmpty());
    ASSERT_TRUE(GetUser().Logout());
  }
}

TEST_F(AccountsTest, NoSecondLoginBeforeTheFirstHasEndedOnTheMainThread) {
  std::atomic<int> logins{0};
  Server->SetHandler("1", [&](const TReceivedRequest& r, httplib::Response& res) {
    // The first login fails; the later ones get the server's default reply.
    if (logins++ == 0)
      res.set_content(R"({"result":false,"reason":"first"})", "text/html");
    else
      res.set_content(Server->DefaultReply(r), "text/html");
  });
  QWidget window;
  int ended = 0;
  GetUser().AddWindow(&window, [&](uint32_t message) { ended += message == box::WM_LOGIN_END; });
  ASSERT_TRUE(GetUser().Login(QStringLiteral("first"), Digest()));
  // The module has ended the login; its completion waits for the main thread.
  ASSERT_TRUE(WaitWithoutEvents([] { return box::TMvUser::GetLoginState() != lsLoggingIn; }));
  EXPECT_FALSE(GetUser().Login(Name(), Digest())) << "the first login has not ended here";
  EXPECT_EQ(logins.load(), 1);
  ASSERT_TRUE(WaitUntil([&] { return ended == 1; }));
  EXPECT_EQ(GetUser().GetLastErrorReason(), QStringLiteral("first"));
  ASSERT_TRUE(GetUser().Login(Name(), Digest()));
  ASSERT_TRUE(WaitUntil([&] { return ended == 2; }));
  EXPECT_EQ(GetUser().GetLoginState(), lsUser);
  EXPECT_EQ(GetUser().UserName, Name());
}

}  // namespace
}  // namespace mvgb::test
