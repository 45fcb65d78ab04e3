#include "ProgramFolder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Paths.h"

namespace mvgb::update {

namespace {

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

}  // namespace

std::string ProgramDirFromEnvironment() {
  const char* dir = getenv(kProgramDirVariable);
  if (!dir || !*dir) return {};
  return os::IncludeTrailingSeparator(dir);
}

bool ProgramFolderWritable(const std::string& programDir) {
  if (programDir.empty() || access(programDir.c_str(), W_OK) != 0) return false;
  // The folder's own write bits decide, for root too: a package's folder is not meant to be
  // written by hand even by a user who could.
  struct stat st{};
  if (stat(programDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace mvgb::update
