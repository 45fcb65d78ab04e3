#pragma once
// Checks the reply-area name form "nixo.%d" with a number from 0 to 99.
#include <optional>
#include <string>

namespace mvgb::test {

/// The number of a well-formed name ("nixo.0" .. "nixo.99", no leading zeros), else none.
inline std::optional<int> ShareNumber(const std::string& name) {
  const std::string prefix = "nixo.";
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoi(digits);
}

}  // namespace mvgb::test
