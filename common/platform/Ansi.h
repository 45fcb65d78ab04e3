#pragma once
// The system ANSI code page: GBK (code page 936) unless the deployment settings name another.
#include <string>
#include <string_view>

namespace mvgb::os {

/// Sets the ANSI code page for this process (an iconv name such as "GBK"); the default is "GBK".
void SetAnsiCodePage(const std::string& iconvName);
std::string AnsiCodePage();

/// UTF-8 to ANSI bytes. Characters the code page cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
/// ANSI bytes to UTF-8. Invalid bytes become U+FFFD; conversion never fails.
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace mvgb::os
