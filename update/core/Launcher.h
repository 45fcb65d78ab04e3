#pragma once
// The launcher stage: the updater started from the program folder copies itself as
// "~MvGameBoxUp~" into a new private folder inside the temporary folder and starts the copy,
// handing it the program folder in MVGB_PROGRAM_DIR; the copy does the check (so the program
// folder's files are free to be replaced while it runs). The folder is private and new at every
// start, so another user can neither plant a file the copy would load nor block the copy by
// taking its name first.
#include <optional>
#include <string>

namespace mvgb::update {

inline constexpr const char* kTemporaryCopyName = "~MvGameBoxUp~";
/// The name of the copy's folder: this prefix and six characters chosen by mkdtemp.
inline constexpr const char* kCopyFolderPrefix = "~MvGameBoxUp~.copy.";

/// The user's temporary folder in its canonical form (links resolved), with a trailing separator.
std::string TemporaryDir();
/// A new folder for the copy directly inside `tempDir` (mkdtemp: made exclusively, mode 0700), with a
/// trailing separator; empty when it cannot be made.
std::string MakeCopyFolder(const std::string& tempDir);
/// The program is the temporary copy exactly when its file is named "~MvGameBoxUp~" and its folder,
/// links resolved, is a copy folder directly inside `tempDir`: named as MakeCopyFolder names it,
/// owned by this user and closed to everyone else. Any other program, one unpacked under the
/// temporary folder included, is a launcher.
bool IsTemporaryCopy(const std::string& programPath, const std::string& tempDir);
/// Copies the program file into a new copy folder as "~MvGameBoxUp~" (owner-only, executable).
/// The copy's path.
std::optional<std::string> CopyToTemporaryDir(const std::string& programPath, const std::string& tempDir);
/// Removes the copy's file and its folder; the running copy needs neither any more.
void RemoveTemporaryCopy(const std::string& programPath);
/// Copies the program and starts the copy in `tempDir` with MVGB_PROGRAM_DIR = `programDir`.
/// False when either step failed.
bool LaunchTemporaryCopy(const std::string& programPath, const std::string& tempDir, const std::string& programDir);

}  // namespace mvgb::update
