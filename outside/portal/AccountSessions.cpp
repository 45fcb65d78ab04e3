/*
 * Holds the sessions in a map guarded by one mutex and makes the random ids and keys the account
 * server hands out. Open is the only call that creates a session. It first drops sessions idle
 * past kIdleLimit, then, when kMaxSessions are held, removes the one seen longest ago. With runs a
 * change on a found session under the lock and refreshes LastSeen, so every use keeps a session
 * alive. Random bytes come from getrandom.
 */
#include "AccountSessions.h"

#include <sys/random.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "account/Encoding.h"

namespace mvgb::portal {

namespace {
// Loops over short reads and retries on EINTR; any other failure throws, which Handle turns into a
// refusal.
std::vector<unsigned char> RandomBytes(size_t n) {
  std::vector<unsigned char> out(n);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = getrandom(out.data() + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source");
    }
    done += static_cast<size_t>(got);
  }
  return out;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
}  // namespace

std::string TAccountSessions::RandomHex(size_t bytes) {
  const auto raw = RandomBytes(bytes);
  return account::HexUpper(std::string(raw.begin(), raw.end()));
}

std::string TAccountSessions::RandomWord(size_t length) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // Each random byte picks one of the 36 characters by its remainder.
  for (unsigned char b : RandomBytes(length)) out += kAlphabet[b % 36];
  return out;
}

// Splits on ';', trims blanks, and returns the value of the first entry starting with the cookie
// name; e.g. "a=1; MVSESSIONID=AB12" gives "AB12".
std::string TAccountSessions::CookieValue(const std::string& cookieHeader) {
  const std::string prefix = std::string(kSessionCookieName) + "=";
  size_t start = 0;
  while (start <= cookieHeader.size()) {
    size_t end = cookieHeader.find(';', start);
    if (end == std::string::npos) end = cookieHeader.size();
    const std::string entry = Trim(cookieHeader.substr(start, end - start));
    if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
    start = end + 1;
  }
  return {};
}

std::string TAccountSessions::Open(const std::string& cookieHeader, bool* created) {
  const std::string id = CookieValue(cookieHeader);
  std::lock_guard lock(FLock);
  DropIdle();
  // An id the map does not hold gets a new session with a new id; an id chosen by the client is
  // never adopted.
  auto it = id.empty() ? FSessions.end() : FSessions.find(id);
  *created = it == FSessions.end();
  if (!*created) {
    it->second.LastSeen = std::chrono::steady_clock::now();
    return id;
  }
  if (FSessions.size() >= kMaxSessions) {
    auto oldest = std::min_element(FSessions.begin(), FSessions.end(),
                                   [](const auto& a, const auto& b) { return a.second.LastSeen < b.second.LastSeen; });
    FSessions.erase(oldest);
  }
  // 16 random bytes give a 32-character id.
  const std::string fresh = RandomHex(16);
  FSessions[fresh].LastSeen = std::chrono::steady_clock::now();
  return fresh;
}

bool TAccountSessions::With(const std::string& id, const std::function<void(TAccountSession&)>& change) {
  // An empty id never names a session.
  if (id.empty()) return false;
  std::lock_guard lock(FLock);
  auto it = FSessions.find(id);
  if (it == FSessions.end()) return false;
  it->second.LastSeen = std::chrono::steady_clock::now();
  // `change` runs with FLock held, so it must not call back into this object.
  change(it->second);
  return true;
}

// Called only from Open, with FLock already held.
void TAccountSessions::DropIdle() {
  const auto limit = std::chrono::steady_clock::now() - kIdleLimit;
  for (auto it = FSessions.begin(); it != FSessions.end();)
    it = it->second.LastSeen < limit ? FSessions.erase(it) : std::next(it);
}

}  // namespace mvgb::portal
