#include "platform/Machine.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "platform/SafeFile.h"
#include "text/Utf.h"

namespace mvgb::os {

namespace {

constexpr size_t kIdentifySize = 512;
constexpr size_t kIdentifySerialOffset = 20;  // words 10-19

/// A whole (small) file's bytes; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) == ReadResult::Ok ? bytes : std::string();
}

/// ATA IDENTIFY DEVICE through the SCSI generic ATA PASS-THROUGH (16) command. The kernel lets
/// only a caller with raw I/O rights send it; everyone else gets nothing here and reads sysfs.
std::string IdentifySerialField(const std::string& device) {
  const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  unsigned char cdb[16] = {};
  cdb[0] = 0x85;    // ATA PASS-THROUGH (16)
  cdb[1] = 4 << 1;  // protocol: PIO data-in
  cdb[2] = 0x0e;    // data from the device, length in blocks, given in the sector count
  cdb[6] = 1;       // one block
  cdb[14] = 0xec;   // IDENTIFY DEVICE
  uint8_t data[kIdentifySize] = {};
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof(cdb);
  io.cmdp = cdb;
  io.dxfer_len = sizeof(data);
  io.dxferp = data;
  io.mx_sb_len = sizeof(sense);
  io.sbp = sense;
  io.timeout = 3000;
  const bool ok = ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 &&
                  (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
  close(fd);
  return ok ? SerialFieldFromIdentify(data) : std::string();
}

bool ContainsIgnoringCase(std::string_view text, const char* word) {
  return text::AsciiLower(text).find(word) != std::string::npos;
}

}  // namespace

std::string SerialField(std::string_view reported) {
  const auto control = [](unsigned char c) { return c < 0x20; };
  if (std::all_of(reported.begin(), reported.end(), control)) return {};
  // Drives and drivers differ in how they place a serial in its field (left or right, spaces or
  // zero bytes); the serial itself is what stays the same.
  const auto blank = [](unsigned char c) { return c <= 0x20; };
  const auto first = std::find_if_not(reported.begin(), reported.end(), blank);
  const auto last = std::find_if_not(reported.rbegin(), reported.rend(), blank).base();
  std::string field = first < last ? std::string(first, last) : std::string();
  field.resize(kSerialFieldSize, ' ');
  return field;
}

std::string SerialFieldFromIdentify(std::span<const uint8_t> identify) {
  if (identify.size() < kIdentifySize) return {};
  std::string serial(kSerialFieldSize, '\0');
  for (size_t i = 0; i < kSerialFieldSize; i += 2) {
    serial[i] = static_cast<char>(identify[kIdentifySerialOffset + i + 1]);
    serial[i + 1] = static_cast<char>(identify[kIdentifySerialOffset + i]);
  }
  return SerialField(serial);
}

std::string SerialFromUnitSerialPage(std::string_view page) {
  if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return {};
  const size_t length = static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8 | static_cast<uint8_t>(page[3]);
  return std::string(page.substr(4, length));
}

std::string SysfsSerialField(const std::string& disk, const TMachineRoots& roots) {
  const std::string base = roots.Sys + "/block/" + disk;
  // NVMe and MMC controllers report it on the device, virtio on the disk itself.
  for (const char* file : {"/device/serial", "/serial"})
    if (std::string field = SerialField(ReadSmallFile(base + file)); !field.empty()) return field;
  // SCSI and SATA disks: the unit serial number page (for SATA, the identify field itself).
  return SerialField(SerialFromUnitSerialPage(ReadSmallFile(base + "/device/vpd_pg80")));
}

std::string DiskSerial(const TMachineRoots& roots) {
  const std::string disk = FirstPhysicalDisk(roots);
  if (disk.empty()) return {};
  if (std::string field = IdentifySerialField(roots.Dev + "/" + disk); !field.empty()) return field;
  return SysfsSerialField(disk, roots);
}

bool LooksVirtual(std::string_view sysVendor, std::string_view productName, std::string_view cpuinfo) {
  const std::string names = std::string(sysVendor) + " " + std::string(productName);
  for (const char* word : {"vmware", "virtualbox", "innotek", "qemu", "kvm", "xen", "bochs", "parallels", "bhyve"})
    if (ContainsIgnoringCase(names, word)) return true;
  if (ContainsIgnoringCase(sysVendor, "microsoft") && ContainsIgnoringCase(productName, "virtual")) return true;
  std::istringstream lines{std::string(cpuinfo)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("flags")) continue;
    std::istringstream flags(line.substr(line.find(':') + 1));
    for (std::string flag; flags >> flag;)
      if (flag == "hypervisor") return true;
    break;  // every processor lists the same flags
  }
  return false;
}

bool IsVirtualMachine(const TMachineRoots& roots) {
  const std::string dmi = roots.Sys + "/class/dmi/id/";
  return LooksVirtual(ReadSmallFile(dmi + "sys_vendor"), ReadSmallFile(dmi + "product_name"),
                      ReadSmallFile(roots.Proc + "/cpuinfo"));
}

}  // namespace mvgb::os
