#pragma once
// The wait a server asks for in Retry-After: delay-seconds or an HTTP date.
#include <chrono>
#include <ctime>
#include <string>

namespace mvgb::download {

/// A longer wait is cut to this: the task keeps its connections that work, or fails by its
/// usual count of attempts, rather than sleeping for hours.
inline constexpr std::chrono::seconds kMaxRetryAfter{300};

/// The wait `value` asks for as seen at `now`; zero for an empty, malformed or past value.
std::chrono::seconds RetryAfterDelay(const std::string& value, std::time_t now);

}  // namespace mvgb::download
