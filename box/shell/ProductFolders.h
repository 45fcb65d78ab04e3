#pragma once
// The product folders every part of the box uses. Texts end with the path separator.
#include <string>

namespace mvgb::box {

/// The folder of the running program; computed once and cached.
std::string ProgramDir();
/// The user's roaming data folder + "Ordavo/MvGameBox/"; created (with its parents) at the first
/// request, cached afterwards.
std::string ProductDataDir();
/// ProductDataDir() + "Icon/"; created when missing at every request.
std::string IconDir();
/// ProductDataDir() + "Users/"; created when missing at every request.
std::string UsersDir();

/// Tests that run the box's classes inside a test program point the program folder at the
/// build's program folder (the test program itself lives elsewhere). Call before the first use.
void SetProgramDirForTesting(const std::string& folder);

}  // namespace mvgb::box
