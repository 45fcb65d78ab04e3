#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mvgb::os {

/// Splits one command-line text into arguments by the Windows rules: white space separates,
/// double quotes group (and "" inside quotes is a literal quote), 2n backslashes before a quote
/// give n backslashes and the quote acts, 2n+1 give n backslashes and a literal quote; other
/// backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace mvgb::os
