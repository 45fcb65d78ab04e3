#pragma once
// The launcher stage: the updater started from the program folder copies itself into the
// temporary folder as "~MvGameBoxUp~" and starts the copy, handing it the program folder in
// MVGB_PROGRAM_DIR; the copy does the check (so the program folder's files are free to be
// replaced while it runs).
#include <optional>
#include <string>

namespace mvgb::update {

inline constexpr const char* kTemporaryCopyName = "~MvGameBoxUp~";

/// The user's temporary folder in its canonical form (links resolved), with a trailing separator.
std::string TemporaryDir();
/// The program is the temporary copy when its path contains the temporary folder, compared
/// without regard to letter case.
bool IsTemporaryCopy(const std::string& programPath, const std::string& tempDir);
/// Copies the program file to <tempDir>~MvGameBoxUp~ (owner-only, executable), replacing a file of
/// that name: the bytes go to a new file made exclusively beside it, which is then renamed over
/// the name, so a link planted under the name is replaced, never followed. The copy's path.
std::optional<std::string> CopyToTemporaryDir(const std::string& programPath, const std::string& tempDir);
/// Copies the program and starts the copy in `tempDir` with MVGB_PROGRAM_DIR = `programDir`.
/// False when either step failed.
bool LaunchTemporaryCopy(const std::string& programPath, const std::string& tempDir, const std::string& programDir);

}  // namespace mvgb::update
