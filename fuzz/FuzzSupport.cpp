/*
 * Gives each fuzzing process its own temporary folder, made on first use by PrivateFolder and
 * removed at exit, where the runtime folder and input files are placed.
 */
#include "FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mvgb::fuzz {

namespace {

std::string MakeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mvgb-fuzz-XXXXXX";
  // mkdtemp fills in the X's and creates the folder; if it cannot, the run stops, since no target
  // would have a place for its files.
  if (!mkdtemp(pattern.data())) __builtin_trap();
  return pattern + "/";
}

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(PrivateFolder(), ec);
}

}  // namespace

const std::string& PrivateFolder() {
  // Never destroyed: the removal at exit still needs the name.
  static const std::string* folder = [] {
    auto* made = new std::string(MakeFolder());
    // The handler is registered only after the folder exists.
    std::atexit(RemoveFolder);
    return made;
  }();
  return *folder;
}

void UsePrivateRuntimeFolder() {
  const std::string runtime = PrivateFolder() + "runtime";
  if (mkdir(runtime.c_str(), 0700) != 0 && errno != EEXIST) __builtin_trap();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

void WriteInputFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) __builtin_trap();
  // An empty input writes nothing, so fwrite is never called when size is zero.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) __builtin_trap();
}

}  // namespace mvgb::fuzz
