// The owner of an endpoint never waits for a sender: replies a sender does not read are queued
// for it while everyone else is served, and a sender whose queue passes the bound is dropped.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RawFrames.h"
#include "platform/WindowMessages.h"
#include "platform/WindowMessagesInternal.h"

using namespace mvgb::os;
using mvgb::os::wm::FrameHeader;
using mvgb::test::ConnectRaw;
using mvgb::test::FrameBytes;

namespace {

constexpr uint32_t kPing = WM_USER + 1;

std::string SendFrames(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += FrameBytes(FrameHeader{wm::kFrameMagic, wm::kSendFrame, kPing, 0, i, 0});
  return bytes;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Guards the loops below against hanging on a fault; never what a test measures.
bool WithinGuard(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start < std::chrono::seconds(20);
}

TEST(StuckSenders, OthersAreAnsweredWhileTheirRepliesWait) {
  // Ten senders each send 1,000 requests and read none of the answers: more than their sockets
  // hold, less than the bound. A sender that waits for its answer comes after them.
  constexpr int kStuck = 10, kEach = 1000;
  static_assert(kEach * sizeof(FrameHeader) < wm::kMaxQueuedReplyBytes);
  int handled = 0;
  MessageEndpoint window("TStuckSenders", "t", [&](const WindowMessage& m) -> int64_t {
    ++handled;
    return m.wParam;
  });
  ASSERT_TRUE(window.Valid());
  std::vector<int> stuck;
  const std::string frames = SendFrames(kEach);
  for (int i = 0; i < kStuck; ++i) {
    stuck.push_back(ConnectRaw(window.Handle().path));
    ASSERT_GE(stuck.back(), 0);
    ASSERT_EQ(send(stuck.back(), frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
  }
  window.DispatchPending();  // accepts the ten
  const int normal = ConnectRaw(window.Handle().path);
  ASSERT_GE(normal, 0);
  const std::string request = FrameBytes(FrameHeader{wm::kFrameMagic, wm::kSendFrame, kPing, 0, 4242, 0});
  ASSERT_EQ(send(normal, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

  const auto start = std::chrono::steady_clock::now();
  while (!Readable(normal) && WithinGuard(start)) window.DispatchPending();
  FrameHeader answer{};
  ASSERT_EQ(recv(normal, &answer, sizeof answer, MSG_DONTWAIT), static_cast<ssize_t>(sizeof answer));
  EXPECT_EQ(answer.wParam, 4242);
  close(normal);
  // Every request of the stuck senders was handled too, and their sockets could not take all the
  // answers: the rest waits in the owner's queues, and none of the ten was dropped.
  EXPECT_EQ(handled, kStuck * kEach + 1);
  for (const int fd : stuck) {
    int unread = 0;
    ASSERT_EQ(ioctl(fd, FIONREAD, &unread), 0);
    EXPECT_GT(unread, 0);
    EXPECT_LT(unread, kEach * static_cast<int>(sizeof(FrameHeader)));
  }
  // Reading now, each stuck sender gets every answer, in order.
  for (const int fd : stuck) {
    std::string received;
    bool ended = false;
    while (!ended && received.size() < kEach * sizeof(FrameHeader) && WithinGuard(start)) {
      window.DispatchPending();
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
      ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    ASSERT_EQ(received.size(), kEach * sizeof(FrameHeader));
    for (int i = 0; i < kEach; ++i) {
      FrameHeader reply;
      std::memcpy(&reply, received.data() + i * sizeof reply, sizeof reply);
      ASSERT_EQ(reply.kind, wm::kReplyFrame);
      ASSERT_EQ(reply.wParam, i);
    }
    close(fd);
  }
}

TEST(StuckSenders, ASenderPastTheBoundIsDropped) {
  int handled = 0;
  MessageEndpoint window("TStuckSenders", "bound", [&](const WindowMessage&) -> int64_t { return ++handled; });
  ASSERT_TRUE(window.Valid());
  const int fd = ConnectRaw(window.Handle().path);
  ASSERT_GE(fd, 0);
  // Requests without end, never reading an answer, until the owner closes the connection.
  const std::string batch = SendFrames(256);
  std::string pending;
  bool dropped = false;
  for (int round = 0; round < 1000 && !dropped; ++round) {
    if (pending.empty()) pending = batch;
    const ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) pending.erase(0, static_cast<size_t>(n));
    dropped = n < 0 && (errno == EPIPE || errno == ECONNRESET);
    window.DispatchPending();
    pollfd p{fd, POLLRDHUP, 0};
    dropped = dropped || (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)));
  }
  EXPECT_TRUE(dropped);
  // It was dropped for its queue: at least the bound's worth of answers had piled up.
  EXPECT_GE(handled, static_cast<int>(wm::kMaxQueuedReplyBytes / sizeof(FrameHeader)));
  close(fd);
  // The owner goes on answering others.
  const auto path = window.Handle().path;
  const int next = ConnectRaw(path);
  ASSERT_GE(next, 0);
  const std::string request = SendFrames(1);
  ASSERT_EQ(send(next, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  const auto start = std::chrono::steady_clock::now();
  while (!Readable(next) && WithinGuard(start)) window.DispatchPending();
  FrameHeader answer{};
  EXPECT_EQ(recv(next, &answer, sizeof answer, MSG_DONTWAIT), static_cast<ssize_t>(sizeof answer));
  EXPECT_EQ(answer.kind, wm::kReplyFrame);
  close(next);
}

}  // namespace

TEST(HalfClosedSenders, GetTheAnswerOfAHandlerThatRunsANestedLoop) {
  // The sender stops writing while its request is being handled, and the handler runs a nested
  // loop (a modal dialog, an HTTP request that pumps): the nested loop sees the end of the
  // stream, yet the answer still goes out before the connection is closed.
  int sender = -1;
  MessageEndpoint* self = nullptr;
  MessageEndpoint window("THalfClosedSenders", "nested", [&](const WindowMessage& m) -> int64_t {
    shutdown(sender, SHUT_WR);
    self->DispatchPending();
    return m.wParam + 1;
  });
  self = &window;
  ASSERT_TRUE(window.Valid());
  sender = ConnectRaw(window.Handle().path);
  ASSERT_GE(sender, 0);
  const std::string request = FrameBytes(FrameHeader{wm::kFrameMagic, wm::kSendFrame, kPing, 0, 41, 0});
  ASSERT_EQ(send(sender, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  const auto start = std::chrono::steady_clock::now();
  while (!Readable(sender) && WithinGuard(start)) window.DispatchPending();
  FrameHeader answer{};
  ASSERT_EQ(recv(sender, &answer, sizeof answer, MSG_DONTWAIT), static_cast<ssize_t>(sizeof answer));
  EXPECT_EQ(answer.kind, wm::kReplyFrame);
  EXPECT_EQ(answer.wParam, 42);
  // Then the owner closes it.
  char byte;
  EXPECT_EQ(recv(sender, &byte, 1, 0), 0);
  close(sender);
}
