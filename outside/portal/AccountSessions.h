#pragma once
// The account server's sessions, in memory, keyed by the session cookie that the pre-login
// request hands out. A session holds the login keys handed out and not yet used, and the
// account signed in through it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mvgb::portal {

inline constexpr char kSessionCookieName[] = "MVSESSIONID";

struct TAccountSession {
  std::deque<std::string> PendingUpas;  // handed out by a=4, each good for one login
  int32_t Uid = 0;                      // the account signed in last (kept after a logout for reports)
  std::string SKey;                     // its server key
  bool SignedIn = false;
  std::chrono::steady_clock::time_point LastSeen;
};

class TAccountSessions {
 public:
  /// Sessions idle for longer than this are dropped.
  static constexpr std::chrono::hours kIdleLimit{24};
  /// Sessions kept at most; the one idle longest makes room for a new one.
  static constexpr size_t kMaxSessions = 10000;
  /// Login keys kept per session (a guest and an account login may overlap).
  static constexpr size_t kMaxPendingUpas = 4;

  /// The session named by a Cookie header, or a new one; `created` tells which. Returns its id.
  std::string Open(const std::string& cookieHeader, bool* created);
  /// Runs `change` on the session with this id; false when there is none.
  bool With(const std::string& id, const std::function<void(TAccountSession&)>& change);

  /// The value of the session cookie in a Cookie header (empty when absent).
  static std::string CookieValue(const std::string& cookieHeader);
  /// `bytes` random bytes as upper-case hex (from the kernel's random source).
  static std::string RandomHex(size_t bytes);
  /// `length` random characters from a-z and 0-9.
  static std::string RandomWord(size_t length);

 private:
  void DropIdle();
  std::mutex FLock;
  std::map<std::string, TAccountSession> FSessions;
};

}  // namespace mvgb::portal
