#pragma once
// Conversions between UTF-8 (our internal text) and UTF-16 (texts that cross module exports).
#include <string>
#include <string_view>

namespace mvgb::text {

/// UTF-8 to UTF-16. Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
/// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
/// Length of a zero-terminated UTF-16 text (null counts as empty).
size_t Utf16Length(const char16_t* text);
/// ASCII-only lower-casing, for names compared without regard to letter case.
std::string AsciiLower(std::string_view text);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
/// Trims white space and control characters (<= U+0020) at both ends.
std::string TrimControl(std::string_view text);

}  // namespace mvgb::text
