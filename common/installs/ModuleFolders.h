#pragma once
// The folders the game folder rules need, asked of the modules in a program folder as every
// module binding does (the library is loaded from that folder and stays loaded).
#include <string>

namespace mvgb::installs {

/// The games folder the user configured, through the configuration module's GetGamesPath;
/// empty when the module is missing or fails.
std::string ConfiguredGamesFolder(const std::string& programFolder);

/// The product data folder, through the core module's "Environment" ("roamingDirectory");
/// empty when the module is missing or fails.
std::string ProductDataFolder(const std::string& programFolder);

}  // namespace mvgb::installs
