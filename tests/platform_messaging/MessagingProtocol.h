#pragma once
// The messages the test child's window understands, shared by the child and the tests.
#include <cstdint>
#include <string>

#include <unistd.h>

#include "platform/WindowMessages.h"

namespace mvgb::test::messaging {

inline constexpr uint32_t kAddPost = mvgb::os::WM_USER + 1;     // posted: adds wParam to a sum
inline constexpr uint32_t kQueryPosts = mvgb::os::WM_USER + 2;  // sent: answers that sum
inline constexpr uint32_t kSenderPid = mvgb::os::WM_USER + 3;   // sent: answers the sender's pid
inline constexpr uint32_t kOwnPid = mvgb::os::WM_USER + 4;      // sent: answers the owner's pid
inline constexpr uint32_t kCallBack = mvgb::os::WM_USER + 5;  // sent: posts kAddPost, sends kCallBackAnswer back
inline constexpr uint32_t kCallBackAnswer = mvgb::os::WM_USER + 6;
inline constexpr const char* kCallerClass = "TestCaller";  // title: the caller's pid
inline constexpr const char* kQuitMessage = "Test.Quit";
inline constexpr const char* kPingMessage = "Test.Ping";  // registered, posted: counted
inline constexpr const char* kQueryPingsMessage = "Test.QueryPings";  // registered, sent: the count

struct Counters {
  int64_t postSum = 0;
  int64_t pings = 0;
};

/// WM_COPYDATA's answer: dwData * 1000000 + the byte sum + the size (shows every byte arrived).
inline int64_t CopyDataAnswer(int64_t dwData, const uint8_t* bytes, size_t size) {
  int64_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += bytes[i];
  return dwData * 1000000 + sum + static_cast<int64_t>(size);
}

inline int64_t Answer(const mvgb::os::WindowMessage& m, Counters& counters) {
  if (m.msg == kAddPost) counters.postSum += m.wParam;
  if (m.msg == kQueryPosts) return counters.postSum;
  if (m.msg == kSenderPid) return m.sender;
  if (m.msg == kOwnPid) return getpid();
  if (m.msg == kCallBack) {
    // Posts and then sends to the caller's window while the caller still waits for this answer.
    auto caller = mvgb::os::FindWindow(kCallerClass, std::to_string(m.wParam));
    if (!caller || !mvgb::os::PostMessage(*caller, kAddPost, 5, 0)) return -1;
    return mvgb::os::SendMessage(*caller, kCallBackAnswer, 0, 0, {}, 10000).value_or(-2) + 1;
  }
  if (m.msg == mvgb::os::WM_COPYDATA) return CopyDataAnswer(m.lParam, m.data.data(), m.data.size());
  if (m.msg == mvgb::os::RegisterWindowMessage(kPingMessage)) return ++counters.pings;
  if (m.msg == mvgb::os::RegisterWindowMessage(kQueryPingsMessage)) return counters.pings;
  return 0;
}

}  // namespace mvgb::test::messaging
