#pragma once
// Settings made through the real configuration module, as the options window makes them.
#include <string>

namespace mvgb::test {

/// Sets the games folder through libMvConfig.so of `programDir` (a failure fails the test).
void SetGamesFolder(const std::string& programDir, const std::string& folder);

}  // namespace mvgb::test
