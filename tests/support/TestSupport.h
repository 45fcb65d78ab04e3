#pragma once
// Shared test helpers: every test process runs in a private world (XDG folders, HOME, TMPDIR and
// the runtime folder point into one temporary folder made by TestMain), and finds the program
// folder and the test programs of the build.
#include <string>

namespace mvgb::test {

/// The build's program folder (build/bin) with a trailing '/'.
std::string ProgramDir();
/// The folder of test programs (build/tests) with a trailing '/'.
std::string TestProgramDir();
/// The private world's root folder of this test process.
std::string WorldDir();
/// A new empty folder inside the private world.
std::string NewTempDir(const std::string& hint = "t");
/// A private copy of the program folder (for components that keep files beside themselves).
std::string CopyProgramDir();
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace mvgb::test
