#pragma once
// Removing an installed game.
#include <string>

namespace mvgb::game {

/// Runs the first "Uninstall.exe" below `gameFolder` (depth-first, name order) with "/S" in its
/// own folder and waits for it; without one removes the folder with all its contents, links
/// removed and never followed. Nothing happens when the folder does not exist, or when it is no
/// installed game's folder: it must lie strictly inside the configured games folder or be an
/// install target the installer recorded (see installs/GameFolders.h).
void UninstallGame(const std::string& gameFolder);

/// The folder of the library holding the installer (the program folder, beside the other
/// modules), with a trailing separator.
std::string ModuleFolder();

}  // namespace mvgb::game
