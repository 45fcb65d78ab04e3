#pragma once
// Machine facts for the machine identifier and the guest-login check: the first physical disk's
// 20-byte serial field and the virtual-machine verdict. Each fact is a pure function over what the
// system reports (an ATA identify block, sysfs files, DMI names, the text of /proc/cpuinfo) plus a
// reader that gathers those inputs from the folders named by TMachineRoots.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mvgb::os {

inline constexpr size_t kSerialFieldSize = 20;

/// The one form of a disk's serial field, whichever way it was read: the reported text without the
/// spaces, zero bytes and control characters around it, cut to 20 bytes and padded with spaces on
/// the right. Empty when the text holds nothing but zero bytes and control characters (no serial);
/// a serial of spaces only is twenty spaces.
std::string SerialField(std::string_view reported);
/// The serial field of the 512 bytes of ATA IDENTIFY DEVICE data: words 10-19, the two bytes of each
/// word swapped into reading order, in the form of SerialField. Empty for a short block.
std::string SerialFieldFromIdentify(std::span<const uint8_t> identify);
/// The serial of a SCSI unit serial number page (VPD page 0x80, as sysfs's vpd_pg80 holds it): the
/// bytes the page header counts. Empty when the text is no such page.
std::string SerialFromUnitSerialPage(std::string_view page);

/// Where the facts are read: the system's own folders, or a captured copy of them.
struct TMachineRoots {
  std::string Sys = "/sys";
  std::string Proc = "/proc";
  std::string Dev = "/dev";
};

/// The first physical disk ("nvme0n1", "sda", "vda", "mmcblk0", ...): the disk that holds the root
/// file system (through partitions, device-mapper and RAID layers), else, when the root file system
/// lies on no such disk (a container, a network root), the first one by name. Removable and USB
/// disks never count. Empty when there is none.
std::string FirstPhysicalDisk(const TMachineRoots& roots = {});
/// A disk's serial as sysfs reports it (its serial files, else its unit serial page), in the form
/// of SerialField; empty when sysfs has none.
std::string SysfsSerialField(const std::string& disk, const TMachineRoots& roots = {});
/// The first physical disk's serial field: ATA IDENTIFY through SG_IO where the caller may send it
/// (root), else sysfs. Both give the same field for the same disk. Empty when none can be read.
std::string DiskSerial(const TMachineRoots& roots = {});

/// The verdict over the DMI system vendor and product name and the text of /proc/cpuinfo: a
/// hypervisor's name in the DMI names, or the CPU's "hypervisor" flag.
bool LooksVirtual(std::string_view sysVendor, std::string_view productName, std::string_view cpuinfo);
/// LooksVirtual over this machine's DMI names and /proc/cpuinfo.
bool IsVirtualMachine(const TMachineRoots& roots = {});

}  // namespace mvgb::os
