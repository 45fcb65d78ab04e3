/*
 * Turns a Retry-After value, given as digits or as an HTTP date parsed by curl, into a bounded
 * wait in seconds.
 */
#include "RetryAfter.h"

#include <curl/curl.h>

#include <algorithm>

namespace mvgb::download {

std::chrono::seconds RetryAfterDelay(const std::string& value, std::time_t now) {
  if (value.empty()) return std::chrono::seconds(0);
  long long seconds = 0;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    for (char c : value) {
      seconds = seconds * 10 + (c - '0');
      // Stopping once past the cap keeps long digit strings from overflowing; the clamp below then
      // cuts the result to 300.
      if (seconds > kMaxRetryAfter.count()) break;
    }
  } else {
    const std::time_t when = curl_getdate(value.c_str(), nullptr);
    if (when < 0) return std::chrono::seconds(0);
    seconds = static_cast<long long>(when) - static_cast<long long>(now);
  }
  return std::chrono::seconds(std::clamp<long long>(seconds, 0, kMaxRetryAfter.count()));
}

}  // namespace mvgb::download
