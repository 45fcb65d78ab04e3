#pragma once
// Fixed drives: the user's home folder, then the mount points of local disk file systems the
// user can write to, each with its free space (statvfs).
#include <cstdint>
#include <string>
#include <vector>

namespace mvgb::os {

struct FixedDrive {
  std::string root;  // with a trailing separator
  uint64_t freeBytes = 0;
};

std::vector<FixedDrive> FixedDrives();
/// The fixed drive with the most space free to the caller (with a trailing separator); ties go
/// to the later drive. Without any drive, the home folder.
std::string BestFixedDrive();
/// Free bytes on the file system holding `path` (0 when unknown).
uint64_t FreeSpace(const std::string& path);

}  // namespace mvgb::os
