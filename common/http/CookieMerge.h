#pragma once
// The cookie header text kept by the HTTP client: every Set-Cookie value received is merged into
// it entry by entry, and the whole text is sent back with each later request.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mvgb::http {

/// Splits a cookie text into entries: tokens end at ';' and, outside a token that starts with a
/// double quote, at white space; a quoted token loses its quotes. Each token gets a ';' appended
/// and is trimmed; only entries that contain '=' are kept.
std::vector<std::string> SplitCookieEntries(std::string_view text);

/**
 * @brief A cookie header text held as its entries, for merging many Set-Cookie values.
 *
 * Merge costs time in proportion to the received value, not to the entries held, so a reply with
 * thousands of Set-Cookie lines is merged in linear time. Text() builds the header text.
 */
class TCookieList {
 public:
  explicit TCookieList(std::string_view text = {});
  /// Each entry of the received value replaces the oldest held entry of the same name
  /// (case-insensitive) and goes to the end. False when the value has no entry (nothing changes).
  bool Merge(std::string_view received);
  /// Every entry in order, each followed by one space ("A=2; path=/; ").
  std::string Text() const;

 private:
  void Append(std::string entry);

  // The positions of one name's held entries, oldest first from `Oldest` on. Most names hold one
  // entry, so this stays a few words (a deque would take half a kilobyte per name).
  struct TPositions {
    std::vector<size_t> At;
    size_t Oldest = 0;
  };
  std::vector<std::string> FEntries;  // in order; a replaced entry is left empty
  std::unordered_map<std::string, TPositions> FByName;  // names in lower case
};

/// Merges a received Set-Cookie value into the current cookie header text: each new entry
/// replaces the old entry of the same name (case-insensitive) and goes to the end. The result is
/// every entry followed by one space ("A=2; path=/; "). A value without any entry changes nothing.
std::string MergeCookie(std::string_view current, std::string_view received);

}  // namespace mvgb::http
