#pragma once
// Special folders and program locations.
#include <string>
#include <string_view>

namespace mvgb::os {

/// The platform's path separator ('/').
inline constexpr char kPathSeparator = '/';

/// Full path of the running program (/proc/self/exe).
std::string ExecutablePath();
/// Folder of the running program, with a trailing separator.
std::string ExecutableDir();
/// Folder of the shared library or program that contains `address` (dladdr), with a trailing
/// separator. Pass the address of a function of the calling module.
std::string ModuleDirOf(const void* address);
/// The file name of a library: "MvCore" -> "libMvCore.so" ("MvCore.dll" is accepted too).
std::string LibraryFileName(std::string_view name);

/// Roaming application data: $XDG_DATA_HOME, default ~/.local/share. No trailing separator.
std::string RoamingAppDataDir();
/// The product's data folder: RoamingAppDataDir() + "/Ordavo/MvGameBox/" (with the trailing
/// separator), made private (0700) with its parents when missing.
std::string ProductDataDir();
/// User settings: $XDG_CONFIG_HOME, default ~/.config.
std::string ConfigHomeDir();
/// Temporary folder: $TMPDIR or /tmp.
std::string TempDir();
/// The home folder ($HOME, else the password database).
std::string HomeDir();
/// The runtime folder: $XDG_RUNTIME_DIR/mvgamebox, or /tmp/mvgamebox-<uid>; created 0700 when
/// missing. A folder already there is used only when it is a real folder (not a link) of this user
/// that no one else may enter: anyone who can enter it could hold the single-instance lock, take
/// the box's messages or plant links. Empty when refused; `error` then says why.
std::string RuntimeDir(std::string* error = nullptr);
/// The same path, neither created nor checked: for names derived from it.
std::string RuntimeDirName();

/// Creates a folder and its missing parents with `mode`; true when it exists afterwards.
bool ForceDirectories(const std::string& path, unsigned mode = 0700);
/// Adds the separator when the path does not end with one.
std::string IncludeTrailingSeparator(std::string path);
/// Joins a relative path written for Windows ('\' or '/' as separators) to a folder.
/// An absolute `relative` (starting with '/') is returned as it stands.
std::string JoinWindowsPath(const std::string& folder, std::string_view relative);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

}  // namespace mvgb::os
