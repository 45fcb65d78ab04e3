#include "platform/Drives.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/Paths.h"

namespace mvgb::os {

namespace {
/// File systems that hold files on a local disk; everything else (proc, sysfs, tmpfs, overlay,
/// network and FUSE mounts, ...) is not a drive.
bool IsDiskFileSystem(const std::string& type) {
  static const std::set<std::string> kDisk = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs",
                                              "reiserfs", "vfat", "exfat", "ntfs", "ntfs3", "hfsplus",
                                              "zfs", "bcachefs", "nilfs2", "udf", "fuseblk"};
  return kDisk.count(type) > 0;
}

/// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string UnescapeMountPath(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}
}  // namespace

uint64_t FreeSpace(const std::string& path) {
  struct statvfs st{};
  if (statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;  // what an unprivileged user may fill
}

std::vector<FixedDrive> FixedDrives() {
  std::vector<FixedDrive> drives;
  const std::string home = IncludeTrailingSeparator(HomeDir());
  drives.push_back({home, FreeSpace(home)});
  std::set<std::string> seen = {home};
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream in(line);
    std::string id, parent, device, root, mountPoint, options, field;
    if (!(in >> id >> parent >> device >> root >> mountPoint >> options)) continue;
    while (in >> field && field != "-") {
    }
    std::string type;
    if (field != "-" || !(in >> type) || !IsDiskFileSystem(type)) continue;
    const std::string point = IncludeTrailingSeparator(UnescapeMountPath(mountPoint));
    if (seen.count(point) || !DirectoryExists(point) || access(point.c_str(), W_OK) != 0) continue;
    seen.insert(point);
    drives.push_back({point, FreeSpace(point)});
  }
  return drives;
}

std::string BestFixedDrive() {
  std::string best = IncludeTrailingSeparator(HomeDir());
  uint64_t bestFree = 0;
  for (const FixedDrive& drive : FixedDrives()) {
    if (drive.freeBytes >= bestFree) {
      bestFree = drive.freeBytes;
      best = IncludeTrailingSeparator(drive.root);
    }
  }
  return best;
}

}  // namespace mvgb::os
