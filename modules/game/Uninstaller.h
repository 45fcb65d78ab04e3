#pragma once
// Removing an installed game.
#include <string>

namespace mvgb::game {

/// How long a game's own uninstaller may run before it is ended.
inline constexpr int kUninstallerTimeoutMs = 60000;

/// Runs the first "Uninstall.exe" below `gameFolder` (depth-first, name order) with "/S" in its
/// own folder when it is a program that can run here (a Windows program needs wine), waiting
/// at most `uninstallerTimeoutMs` before ending it; then removes what is left of the folder,
/// links removed and never followed, and forgets it as an install target once it is gone.
/// Nothing happens when the folder does not exist, or when it is no installed game's folder: it
/// must lie strictly inside the configured games folder or be an install target the installer
/// recorded (see installs/GameFolders.h). True when the folder is gone afterwards.
/// `programFolder` holds the modules that know the games folder; empty for ModuleFolder().
bool UninstallGame(const std::string& gameFolder, int uninstallerTimeoutMs = kUninstallerTimeoutMs,
                   const std::string& programFolder = {});

/// The folder of the library holding the installer (the program folder, beside the other
/// modules), with a trailing separator.
std::string ModuleFolder();

}  // namespace mvgb::game
