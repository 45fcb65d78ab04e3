// Frames that do not follow the wire format are dropped with their connection; the owner keeps
// serving everyone else.
#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>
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

FrameHeader Header(uint32_t kind, uint32_t size, uint32_t magic = wm::kFrameMagic) {
  return FrameHeader{magic, kind, WM_USER, size, 7, 8};
}

// Dispatches until the owner has closed `fd` (our read sees the end) or gives up after 10 s.
// Replies that arrive on the way are collected into `received`.
bool DispatchUntilClosed(MessageEndpoint& endpoint, int fd, std::string& received) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    endpoint.DispatchPending();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

TEST(MalformedFrames, AreDroppedAndTheOwnerKeepsWorking) {
  int handled = 0;
  MessageEndpoint window("TMalformed", "t", [&](const WindowMessage& m) -> int64_t {
    ++handled;
    return m.wParam + m.lParam + static_cast<int64_t>(m.data.size());
  });
  ASSERT_TRUE(window.Valid());
  const FrameHeader good = Header(wm::kSendFrame, 3);
  struct Case {
    const char* what;
    std::string bytes;
    bool closeWriting;  // a frame cut short is only known to be broken when the sender stops
    int answered;       // well-formed sends ahead of the fault that must still be answered
  } cases[] = {
      {"garbage text", std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n") + std::string(40, 'z'), false, 0},
      {"wrong magic", FrameBytes(Header(wm::kSendFrame, 0, 0x12345678)), false, 0},
      {"kind zero", FrameBytes(Header(0, 0)), false, 0},
      {"a reply sent to the owner", FrameBytes(Header(wm::kReplyFrame, 0)), false, 0},
      {"unknown kind", FrameBytes(Header(99, 0)), false, 0},
      {"payload over the limit", FrameBytes(Header(wm::kSendFrame, static_cast<uint32_t>(kMaxMessagePayload) + 1)), false, 0},
      {"largest size field", FrameBytes(Header(wm::kPostFrame, 0xFFFFFFFFu)), false, 0},
      {"size larger than the bytes sent", FrameBytes(Header(wm::kSendFrame, 100), "abc"), true, 0},
      {"header cut short", FrameBytes(good).substr(0, 10), true, 0},
      {"good send, then garbage", FrameBytes(good, "xyz") + std::string(64, '\xff'), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handled = 0;
    const int fd = ConnectRaw(window.Handle().path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    if (c.closeWriting) shutdown(fd, SHUT_WR);
    std::string replies;
    EXPECT_TRUE(DispatchUntilClosed(window, fd, replies));
    close(fd);
    EXPECT_EQ(handled, c.answered);
    ASSERT_EQ(replies.size(), c.answered * sizeof(FrameHeader));
    if (c.answered) {
      FrameHeader reply;
      std::memcpy(&reply, replies.data(), sizeof reply);
      EXPECT_EQ(reply.kind, wm::kReplyFrame);
      EXPECT_EQ(reply.wParam, 7 + 8 + 3);
    }
    // The owner still answers a proper sender.
    const int fresh = ConnectRaw(window.Handle().path);
    ASSERT_GE(fresh, 0);
    const std::string frame = FrameBytes(good, "abc");
    ASSERT_EQ(send(fresh, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    shutdown(fresh, SHUT_WR);
    std::string answer;
    EXPECT_TRUE(DispatchUntilClosed(window, fresh, answer));
    close(fresh);
    EXPECT_EQ(answer.size(), sizeof(FrameHeader));
  }
}

}  // namespace
