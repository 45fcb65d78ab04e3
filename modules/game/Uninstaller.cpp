#include "Uninstaller.h"

#include <limits.h>
#include <stdlib.h>

#include <filesystem>

#include "FileSearch.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace fs = std::filesystem;

namespace mvgb::game {

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A record that names "/" or the home folder as a game's folder must not wipe the user's files.
bool MayRemove(const std::string& folder) {
  const std::string real = RealPath(folder);
  return !real.empty() && real != "/" && real != RealPath(os::HomeDir());
}

}  // namespace

void UninstallGame(const std::string& gameFolder) {
  if (gameFolder.empty() || !os::DirectoryExists(gameFolder)) return;
  if (const auto uninstaller = FindFileBelow(gameFolder, "Uninstall.exe")) {
    const std::string folder = fs::path(*uninstaller).parent_path().string();
    if (auto process = os::StartProgram(*uninstaller, {"/S"}, folder)) process->Wait();
    return;
  }
  if (!MayRemove(gameFolder)) return;
  std::error_code ec;
  fs::remove_all(gameFolder, ec);  // symbolic links are removed, never followed
}

}  // namespace mvgb::game
