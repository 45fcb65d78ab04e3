#pragma once
// Removing an installed game.
#include <string>

namespace mvgb::game {

/// Runs the first "Uninstall.exe" below `gameFolder` (depth-first, name order) with "/S" in its
/// own folder and waits for it; without one removes the folder with all its contents. Nothing
/// happens when the folder does not exist. The file system's root and the home folder are
/// never removed.
void UninstallGame(const std::string& gameFolder);

}  // namespace mvgb::game
