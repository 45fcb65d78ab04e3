/*
 * Helpers that put test folders inside the private world folder named by MVGB_TEST_WORLD, falling
 * back to /tmp when it is unset, and copy the build's program folder there.
 */
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace mvgb::test {

std::string ProgramDir() { return std::string(MVGB_TEST_PROGRAM_DIR) + "/"; }
std::string TestProgramDir() { return std::string(MVGB_TEST_BINARY_DIR) + "/"; }

std::string WorldDir() {
  const char* w = getenv("MVGB_TEST_WORLD");
  return w ? std::string(w) : std::string("/tmp");
}

std::string NewTempDir(const std::string& hint) {
  std::string pattern = WorldDir() + "/" + hint + "-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix, so the pattern becomes the
  // new folder's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string CopyProgramDir() {
  const std::string target = NewTempDir("bin");
  fs::copy(ProgramDir(), target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Data.db is removed so the copy starts without the build folder's database.
  fs::remove(fs::path(target) / "Data.db");
  return target + "/";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing or unreadable file gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mvgb::test
