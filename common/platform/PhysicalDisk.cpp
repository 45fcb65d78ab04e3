// The first physical disk: the disk under the root file system, found through the mount table
// and the block devices' sysfs entries.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/Machine.h"
#include "platform/SafeFile.h"
#include "text/Utf.h"

namespace mvgb::os {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLayers = 8;  // partitions under device-mapper under RAID: never this deep

/// A whole (small) file's bytes; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) == ReadResult::Ok ? bytes : std::string();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

/// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Whole disks of the physical kinds: SCSI, SATA and USB ("sd"), virtio ("vd"), Xen ("xvd"), old
/// IDE ("hd"), NVMe namespaces, MMC and SD cards; not their partitions or an MMC's boot areas.
bool IsDiskName(std::string_view name) {
  const auto only = [](std::string_view part, char low, char high) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [&](char c) { return c >= low && c <= high; });
  };
  for (std::string_view family : {"sd", "vd", "xvd", "hd"})
    if (name.starts_with(family)) return only(name.substr(family.size()), 'a', 'z');
  if (name.starts_with("nvme")) {  // nvme<controller>n<namespace>
    const std::string_view rest = name.substr(4);
    const size_t n = rest.find('n');
    return n != std::string_view::npos && only(rest.substr(0, n), '0', '9') && only(rest.substr(n + 1), '0', '9');
  }
  if (name.starts_with("mmcblk")) return only(name.substr(6), '0', '9');
  return false;
}

/// A disk that stays with the machine: neither removable media nor attached through USB.
bool IsFixedDisk(const std::string& disk, const TMachineRoots& roots) {
  if (!IsDiskName(disk)) return false;
  const std::string entry = roots.Sys + "/block/" + disk;
  std::error_code ec;
  const fs::path device = fs::canonical(entry, ec);
  if (ec) return false;
  if (text::TrimControl(ReadSmallFile(entry + "/removable")) == "1") return false;
  // The device's path from the bus passes a USB port ("usb1", "1-2", ...) when it is a USB disk.
  for (const fs::path& part : device)
    if (part.string().starts_with("usb")) return false;
  return true;
}

/// The block device (its sysfs name) that holds the root file system; empty when it lies on none
/// (an overlay in a container, tmpfs, a network file system).
std::string RootBlockDevice(const TMachineRoots& roots) {
  std::istringstream table(ReadSmallFile(roots.Proc + "/self/mountinfo"));
  std::string numbers, source;
  for (std::string line; std::getline(table, line);) {
    // "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw": numbers, mount point, then after " - " the
    // file system type and the source. The last mount on "/" is the one in effect.
    std::istringstream fields(line);
    std::string id, parent, devNumbers, root, mountPoint;
    if (!(fields >> id >> parent >> devNumbers >> root >> mountPoint) || mountPoint != "/") continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, from;
    tail >> type >> from;
    numbers = devNumbers;
    source = from;
  }
  if (numbers.empty()) return {};
  std::error_code ec;
  const fs::path byNumbers = fs::canonical(roots.Sys + "/dev/block/" + numbers, ec);
  if (!ec) return byNumbers.filename().string();
  // File systems that report anonymous device numbers (btrfs): the device it was mounted from,
  // through its links (/dev/mapper/<name> leads to /dev/dm-<n>).
  if (!source.starts_with("/dev/")) return {};
  for (const fs::path& candidate : {fs::weakly_canonical(roots.Dev + source.substr(4), ec), fs::path(source)}) {
    const std::string name = candidate.filename().string();
    if (!name.empty() && Exists(roots.Sys + "/class/block/" + name)) return name;
  }
  return {};
}

/// The whole disks under a block device, in order: a partition's disk, the disks under every
/// member of a device-mapper or RAID device, or the disk itself.
void CollectDisks(const std::string& name, const TMachineRoots& roots, int layer, std::vector<std::string>& disks) {
  if (layer > kMaxLayers) return;
  const std::string entry = roots.Sys + "/class/block/" + name;
  std::error_code ec;
  const fs::path device = fs::canonical(entry, ec);
  if (ec) return;
  if (Exists(entry + "/partition")) {
    disks.push_back(device.parent_path().filename().string());
    return;
  }
  const std::vector<std::string> members = Names(entry + "/slaves");
  if (members.empty()) {
    disks.push_back(name);
    return;
  }
  for (const std::string& member : members) CollectDisks(member, roots, layer + 1, disks);
}

}  // namespace

std::string FirstPhysicalDisk(const TMachineRoots& roots) {
  if (const std::string root = RootBlockDevice(roots); !root.empty()) {
    std::vector<std::string> disks;
    CollectDisks(root, roots, 0, disks);
    for (const std::string& disk : disks)
      if (IsFixedDisk(disk, roots)) return disk;
  }
  std::vector<std::string> disks = Names(roots.Sys + "/block");
  std::erase_if(disks, [&](const std::string& disk) { return !IsFixedDisk(disk, roots); });
  // sda, sdb, ..., sdz before sdaa; nvme1n1 before nvme10n1: the shorter name is the earlier disk.
  std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return disks.empty() ? std::string() : disks.front();
}

}  // namespace mvgb::os
