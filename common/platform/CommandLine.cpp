/*
 * Splits a command-line string into arguments in one left-to-right pass, tracking only whether the
 * scan is inside quotes; an empty or all-blank input gives no arguments.
 */
#include "platform/CommandLine.h"

namespace mvgb::os {

std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i >= n) break;
    std::string arg;
    bool inQuotes = false;
    while (i < n) {
      const char c = s[i];
      if (!inQuotes && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) break;
      // The whole run of backslashes is consumed at once: three backslashes then a quote give one
      // backslash and a literal quote, and the quoting state is unchanged.
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && s[i] == '\\') { ++slashes; ++i; }
        if (i < n && s[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) { arg += '"'; ++i; }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (inQuotes && i + 1 < n && s[i + 1] == '"') {
          arg += '"';  // "" inside quotes
          i += 2;
          continue;
        }
        inQuotes = !inQuotes;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace mvgb::os
