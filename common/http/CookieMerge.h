#pragma once
// The cookie header text kept by the HTTP client: every Set-Cookie value received is merged into
// it entry by entry, and the whole text is sent back with each later request.
#include <string>
#include <string_view>
#include <vector>

namespace mvgb::http {

/// Splits a cookie text into entries: tokens end at ';' and, outside a token that starts with a
/// double quote, at white space; a quoted token loses its quotes. Each token gets a ';' appended
/// and is trimmed; only entries that contain '=' are kept.
std::vector<std::string> SplitCookieEntries(std::string_view text);

/// Merges a received Set-Cookie value into the current cookie header text: each new entry
/// replaces the old entry of the same name (case-insensitive) and goes to the end. The result is
/// every entry followed by one space ("A=2; path=/; "). A value without any entry changes nothing.
std::string MergeCookie(std::string_view current, std::string_view received);

}  // namespace mvgb::http
