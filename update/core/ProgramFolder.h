#pragma once
// The program folder the temporary copy works for.
#include <string>

namespace mvgb::update {

/// The environment variable in which the launcher hands the program folder to its copy.
inline constexpr const char* kProgramDirVariable = "MVGB_PROGRAM_DIR";

/// MVGB_PROGRAM_DIR with a trailing separator; empty when unset.
std::string ProgramDirFromEnvironment();
/// Whether an update program started by this user could replace the folder's files. A folder the
/// user cannot write to belongs to a system package, whose updates come from the package manager.
bool ProgramFolderWritable(const std::string& programDir);

}  // namespace mvgb::update
