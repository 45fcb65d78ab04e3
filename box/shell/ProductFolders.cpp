/*
 * Computes and caches the box's folders behind one mutex; ProgramDir and ProductDataDir are
 * resolved once, while IconDir and UsersDir create their subfolder on every call.
 */
#include "shell/ProductFolders.h"

#include <mutex>

#include "platform/Paths.h"

namespace mvgb::box {
namespace {

std::mutex FoldersLock;
std::string CachedProgramDir;
std::string CachedDataDir;

std::string EnsureFolder(const std::string& folder) {
  os::ForceDirectories(folder);  // a folder that cannot be made shows up when it is used
  return folder;
}

}  // namespace

std::string ProgramDir() {
  std::lock_guard lock(FoldersLock);
  // An empty cache means not yet computed, so the first caller fills it.
  if (CachedProgramDir.empty()) CachedProgramDir = os::ExecutableDir();
  return CachedProgramDir;
}

void SetProgramDirForTesting(const std::string& folder) {
  std::lock_guard lock(FoldersLock);
  // Overwrites the cache, so later ProgramDir calls return this folder with a trailing separator.
  CachedProgramDir = os::IncludeTrailingSeparator(folder);
}

std::string ProductDataDir() {
  std::lock_guard lock(FoldersLock);
  if (CachedDataDir.empty()) {
    CachedDataDir = os::ProductDataDir();
  }
  return CachedDataDir;
}

std::string IconDir() { return EnsureFolder(ProductDataDir() + "Icon/"); }

std::string UsersDir() { return EnsureFolder(ProductDataDir() + "Users/"); }

}  // namespace mvgb::box
