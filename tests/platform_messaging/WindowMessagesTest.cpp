#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "MessagingProtocol.h"
#include "TestSupport.h"
#include "platform/WindowMessages.h"

using namespace mvgb::os;
using mvgb::test::ChildProcess;
namespace proto = mvgb::test::messaging;

namespace {

// A child process serving a window of `className` and `title` until the test ends.
struct ChildWindow {
  ChildWindow(const std::string& className, const std::string& title)
      : ready(mvgb::test::NewTempDir() + "/ready"), child({"endpoint", className, title, ready}) {}
  bool WaitReady() { return mvgb::test::WaitForFile(ready); }
  std::string ready;
  ChildProcess child;
};

// Runs `endpoint` on this thread until `done` or ten seconds.
template <typename Done>
bool RunUntil(MessageEndpoint& endpoint, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    endpoint.Run(5);
  }
  return true;
}

TEST(WindowMessages, AnotherProcessFindsPostsAndSends) {
  proto::Counters counters;
  MessageEndpoint box("TMainForm", "米沃游戏盒", [&](const WindowMessage& m) { return proto::Answer(m, counters); });
  ASSERT_TRUE(box.Valid());
  ChildProcess sender({"post-send", "TMainForm", "米沃游戏盒"});
  std::optional<int> code;
  ASSERT_TRUE(RunUntil(box, [&] { return (code = sender.Wait(0)).has_value(); }));
  EXPECT_EQ(code, 0);  // the child checked every answer; see MessagingChild.cpp
  EXPECT_EQ(counters.postSum, 12);
}

TEST(WindowMessages, SendsReachAnotherProcessAndADeadOwnerIsRemoved) {
  ChildWindow window("TPlayGame", std::string(300, 'x') + "/\\:*?\"<>|\n");  // any title fits a name
  ASSERT_TRUE(window.WaitReady());
  auto found = FindWindow("TPlayGame", std::string(300, 'x') + "/\\:*?\"<>|\n");
  ASSERT_TRUE(found);
  EXPECT_TRUE(IsWindow(*found));
  EXPECT_FALSE(FindWindow("TPlayGame", "other title"));
  EXPECT_EQ(SendMessage(*found, proto::kOwnPid, 0, 0, {}, 10000), window.child.Pid());
  EXPECT_EQ(SendMessage(*found, proto::kSenderPid, 0, 0, {}, 10000), getpid());

  std::vector<uint8_t> big(3 * 1024 * 1024 + 7);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31);
  EXPECT_EQ(SendCopyData(*found, 4, big.data(), big.size(), 20000), proto::CopyDataAnswer(4, big.data(), big.size()));
  EXPECT_EQ(SendCopyData(*found, 2, nullptr, 0, 10000), proto::CopyDataAnswer(2, nullptr, 0));
  std::vector<uint8_t> tooBig(kMaxMessagePayload + 1);
  EXPECT_FALSE(SendMessage(*found, WM_COPYDATA, 0, 0, tooBig, 10000));
  EXPECT_FALSE(SendCopyData(*found, 0, tooBig.data(), tooBig.size()));

  window.child.Kill();
  ASSERT_TRUE(window.child.Wait().has_value());
  EXPECT_TRUE(std::filesystem::exists(found->path));  // a killed owner leaves its socket behind
  EXPECT_FALSE(SendMessage(*found, proto::kOwnPid, 0, 0, {}, 10000));
  EXPECT_FALSE(PostMessage(*found, proto::kAddPost, 1, 0));
  EXPECT_FALSE(IsWindow(*found));
  EXPECT_FALSE(FindWindow("TPlayGame", std::string(300, 'x') + "/\\:*?\"<>|\n"));
  EXPECT_FALSE(std::filesystem::exists(found->path));
  EXPECT_FALSE(std::filesystem::exists(found->path + ".lock"));
}

// Connections kept for the next message never outlive the window's owner, and a process made by
// fork connects on its own instead of sharing its parent's.
TEST(WindowMessages, KeptConnectionsFollowTheOwnerAndStayWithTheirProcess) {
  auto first = std::make_unique<ChildWindow>("TKept", "kept");
  ASSERT_TRUE(first->WaitReady());
  const auto found = FindWindow("TKept", "kept");
  ASSERT_TRUE(found);
  EXPECT_TRUE(IsWindow(*found));
  EXPECT_EQ(SendMessage(*found, proto::kSenderPid, 0, 0, {}, 10000), getpid());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Over the parent's connection the owner would name the parent as the sender.
    const auto sender = SendMessage(*found, proto::kSenderPid, 0, 0, {}, 10000);
    _exit(sender == getpid() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(SendMessage(*found, proto::kSenderPid, 0, 0, {}, 10000), getpid());

  first->child.Kill();
  ASSERT_TRUE(first->child.Wait().has_value());
  EXPECT_FALSE(IsWindow(*found));  // asked before any send could notice the dead connection
  auto second = std::make_unique<ChildWindow>("TKept", "kept");
  ASSERT_TRUE(second->WaitReady());
  EXPECT_TRUE(IsWindow(*found));
  EXPECT_EQ(SendMessage(*found, proto::kOwnPid, 0, 0, {}, 10000), second->child.Pid());
  // A kept connection to an owner gone meanwhile costs a send nothing: it goes to the new owner.
  second->child.Kill();
  ASSERT_TRUE(second->child.Wait().has_value());
  ChildWindow third("TKept", "kept");
  ASSERT_TRUE(third.WaitReady());
  EXPECT_EQ(SendMessage(*found, proto::kOwnPid, 0, 0, {}, 10000), third.child.Pid());
  EXPECT_TRUE(PostMessage(*found, proto::kAddPost, 1, 0));
}

TEST(WindowMessages, ThreadsSendingAtOnceEachGetTheirOwnAnswers) {
  ChildWindow window("TMany", "t");
  ASSERT_TRUE(window.WaitReady());
  auto found = FindWindow("TMany", "t");
  ASSERT_TRUE(found);
  std::atomic<int> wrong{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::vector<uint8_t> bytes(static_cast<size_t>(t * 300 + i), static_cast<uint8_t>(t));
        const auto answer = SendMessage(*found, WM_COPYDATA, 0, t * 1000 + i, bytes, 10000);
        if (answer != proto::CopyDataAnswer(t * 1000 + i, bytes.data(), bytes.size())) ++wrong;
        if (i % 50 == 0 && !PostMessage(*found, proto::kAddPost, 1, 0)) ++wrong;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(wrong, 0);
  // Posts of different threads may travel on different connections; wait for all sixteen.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SendMessage(*found, proto::kQueryPosts, 0, 0, {}, 10000) != 16 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(SendMessage(*found, proto::kQueryPosts, 0, 0, {}, 10000), 16);
}

TEST(WindowMessages, BroadcastReachesEveryLiveEndpoint) {
  const uint32_t ping = RegisterWindowMessage(proto::kPingMessage);
  EXPECT_GE(ping, 0xC000u);
  EXPECT_LE(ping, 0xFFFFu);
  EXPECT_NE(RegisterWindowMessage("MvGameBox.Exit"), ping);
  EXPECT_EQ(RegisterWindowMessage("MvGameBox.Exit"), RegisterWindowMessage(std::string("MvGameBox.") + "Exit"));

  ChildWindow a("TBroadcast", "a"), b("TBroadcast", "b"), dead("TBroadcast", "dead");
  ASSERT_TRUE(a.WaitReady() && b.WaitReady() && dead.WaitReady());
  dead.child.Kill();
  ASSERT_TRUE(dead.child.Wait().has_value());
  proto::Counters counters;
  MessageEndpoint own("TBroadcast", "own", [&](const WindowMessage& m) { return proto::Answer(m, counters); });
  ASSERT_TRUE(own.Valid());

  EXPECT_EQ(BroadcastMessage(ping, 0, 0), 3);
  for (const char* title : {"a", "b"}) {
    auto window = FindWindow("TBroadcast", title);
    ASSERT_TRUE(window);
    EXPECT_EQ(SendMessage(*window, RegisterWindowMessage(proto::kQueryPingsMessage), 0, 0, {}, 10000), 1);
  }
  EXPECT_TRUE(RunUntil(own, [&] { return counters.pings == 1; }));
  EXPECT_FALSE(FindWindow("TBroadcast", "dead"));
}

TEST(WindowMessages, SameThreadSendIsDirectOtherThreadSendIsQueuedToTheOwner) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id handledOn;
  MessageEndpoint window("TThreads", "main", [&](const WindowMessage& m) -> int64_t {
    handledOn = std::this_thread::get_id();
    return m.wParam * 2;
  });
  ASSERT_TRUE(window.Valid());
  // Direct: answered without any dispatching.
  EXPECT_EQ(SendMessage(window.Handle(), WM_USER, 21, 0), 42);
  EXPECT_EQ(handledOn, mainThread);

  // Queued: the other thread waits until the owner dispatches, and the handler runs on the owner.
  handledOn = {};
  std::atomic<bool> done{false};
  std::optional<int64_t> answer;
  std::thread other([&] {
    answer = SendMessage(window.Handle(), WM_USER, 50, 0, {}, 10000);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done);  // nobody dispatched yet
  EXPECT_TRUE(RunUntil(window, [&] { return done.load(); }));
  other.join();
  EXPECT_EQ(answer, 100);
  EXPECT_EQ(handledOn, mainThread);

  // A send that nobody dispatches gives up after its time-out.
  std::optional<int64_t> late = 1;
  std::thread impatient([&] { late = SendMessage(window.Handle(), WM_USER, 1, 0, {}, 100); });
  impatient.join();
  EXPECT_FALSE(late);
  window.DispatchPending();  // handles the abandoned send; its answer goes nowhere
}

TEST(WindowMessages, ReceiverSendingBackWhileTheSenderWaitsDoesNotDeadlock) {
  // Another thread of this process: the owner's handler sends back to the waiting thread's window.
  std::thread::id backOn;
  std::atomic<bool> otherReady{false}, stop{false};
  std::optional<int64_t> answer;
  MessageEndpoint window("TBack", "main", [&](const WindowMessage&) -> int64_t {
    auto back = FindWindow("TBack", "other");
    return back ? SendMessage(*back, WM_USER, 0, 0, {}, 10000).value_or(-1) + 1 : -2;
  });
  std::thread other([&] {
    MessageEndpoint mine("TBack", "other", [&](const WindowMessage&) -> int64_t {
      backOn = std::this_thread::get_id();
      return 41;
    });
    otherReady = true;
    answer = SendMessage(window.Handle(), WM_USER, 0, 0, {}, 10000);
    stop = true;
  });
  const auto otherId = other.get_id();
  ASSERT_TRUE(RunUntil(window, [&] { return stop.load(); }));
  other.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(backOn, otherId);

  // Another process: the child's handler posts and then sends to our window while our send
  // waits. The send is handled during the wait; the post waits until we dispatch again.
  int64_t posted = 0;
  MessageEndpoint caller(proto::kCallerClass, std::to_string(getpid()), [&](const WindowMessage& m) -> int64_t {
    if (m.msg == proto::kAddPost) posted += m.wParam;
    return m.msg == proto::kCallBackAnswer ? 41 + posted * 100 : 0;
  });
  ASSERT_TRUE(caller.Valid());
  ChildWindow child("TCallBack", "child");
  ASSERT_TRUE(child.WaitReady());
  auto target = FindWindow("TCallBack", "child");
  ASSERT_TRUE(target);
  EXPECT_EQ(SendMessage(*target, proto::kCallBack, getpid(), 0, {}, 10000), 42);
  EXPECT_EQ(posted, 0);
  pollfd p{caller.EventFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);  // the kept post makes the endpoint ready for the event loop
  caller.DispatchPending();
  EXPECT_EQ(posted, 5);
}

TEST(WindowMessages, OneLiveOwnerPerNameAndDeadOnesAreReplaced) {
  {
    MessageEndpoint first("TName", "t", [](const WindowMessage&) -> int64_t { return 1; });
    ASSERT_TRUE(first.Valid());
    MessageEndpoint second("TName", "t", [](const WindowMessage&) -> int64_t { return 2; });
    EXPECT_FALSE(second.Valid());  // the live first owner keeps the name
    EXPECT_EQ(SendMessage(first.Handle(), WM_USER, 0, 0), 1);
  }
  ChildWindow window("TName", "t");
  ASSERT_TRUE(window.WaitReady());
  EXPECT_FALSE(MessageEndpoint("TName", "t", nullptr).Valid());
  window.child.Kill();
  ASSERT_TRUE(window.child.Wait().has_value());
  MessageEndpoint again("TName", "t", [](const WindowMessage&) -> int64_t { return 3; });
  ASSERT_TRUE(again.Valid());
  auto found = FindWindow("TName", "t");
  ASSERT_TRUE(found);
  EXPECT_EQ(SendMessage(*found, WM_USER, 0, 0), 3);
}

TEST(WindowMessages, HandlerMayCloseItsOwnWindow) {
  std::unique_ptr<MessageEndpoint> window;
  window = std::make_unique<MessageEndpoint>("TClose", "t", [&](const WindowMessage& m) -> int64_t {
    if (m.msg == WM_CLOSE) window.reset();
    return 0;
  });
  ASSERT_TRUE(window->Valid());
  const WindowHandle handle = window->Handle();
  ASSERT_TRUE(PostMessage(handle, WM_CLOSE, 0, 0));
  ASSERT_TRUE(PostMessage(handle, WM_USER, 0, 0));  // never handled: the window is gone by then
  window->DispatchPending();
  EXPECT_FALSE(window);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(std::filesystem::exists(handle.path));
}

}  // namespace
