#include "platform/Machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "text/Utf.h"

namespace mvgb::os {

namespace {
constexpr size_t kSerialSize = 20;

std::string FitSerialField(std::string serial) {
  serial.resize(kSerialSize, ' ');
  return serial;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// Block devices that are physical disks, in name order: ATA/SCSI, NVMe, virtio, Xen, old IDE.
std::vector<std::string> PhysicalDisks() {
  std::vector<std::string> disks;
  DIR* d = opendir("/sys/block");
  if (!d) return disks;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    const bool disk = name.starts_with("sd") || name.starts_with("hd") || name.starts_with("vd") ||
                      name.starts_with("xvd") || (name.starts_with("nvme") && name.find('n', 4) != std::string::npos);
    if (disk) disks.push_back(name);
  }
  closedir(d);
  // sda, sdb, ..., sdz before sdaa; the shorter name is the earlier disk.
  std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return disks;
}

/// ATA IDENTIFY DEVICE through the SCSI generic ATA PASS-THROUGH (16) command; the serial is
/// words 10-19 of the identify data, each word's two bytes swapped into reading order.
std::string IdentifySerial(const std::string& device) {
  const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  unsigned char cdb[16] = {};
  cdb[0] = 0x85;           // ATA PASS-THROUGH (16)
  cdb[1] = 4 << 1;         // protocol: PIO data-in
  cdb[2] = 0x0e;           // data from the device, length in blocks, given in the sector count
  cdb[6] = 1;              // one block
  cdb[14] = 0xec;          // IDENTIFY DEVICE
  unsigned char data[512] = {};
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
  const bool ok = ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 && (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
  close(fd);
  if (!ok) return {};
  std::string serial(kSerialSize, '\0');
  for (size_t i = 0; i < kSerialSize; i += 2) {
    serial[i] = static_cast<char>(data[20 + i + 1]);
    serial[i + 1] = static_cast<char>(data[20 + i]);
  }
  if (serial.find_first_not_of(std::string(1, '\0')) == std::string::npos) return {};
  return serial;
}

/// The serial the kernel reports for a disk, padded like the identify field.
std::string SysfsSerial(const std::string& disk) {
  const std::string base = "/sys/block/" + disk;
  for (const char* file : {"/device/serial", "/serial"}) {
    const std::string serial = text::TrimControl(ReadSmallFile(base + file));
    if (!serial.empty()) return FitSerialField(serial);
  }
  // SCSI unit serial number page: a 4-byte header, then the serial.
  const std::string page = ReadSmallFile(base + "/device/vpd_pg80");
  if (page.size() > 4) {
    const std::string serial = text::TrimControl(page.substr(4));
    if (!serial.empty()) return FitSerialField(serial);
  }
  return {};
}

bool ContainsIgnoringCase(const std::string& text, const char* word) {
  return text::AsciiLower(text).find(word) != std::string::npos;
}
}  // namespace

std::string DiskSerial() {
  if (const char* forced = std::getenv("MVGB_DISK_SERIAL")) return *forced ? FitSerialField(forced) : std::string();
  const auto disks = PhysicalDisks();
  if (disks.empty()) return {};
  const std::string& first = disks.front();
  if (std::string serial = IdentifySerial("/dev/" + first); !serial.empty()) return serial;
  return SysfsSerial(first);
}

bool IsVirtualMachine() {
  if (const char* forced = std::getenv("MVGB_VIRTUAL_MACHINE"); forced && *forced) return std::strcmp(forced, "0") != 0;
  const std::string vendor = ReadSmallFile("/sys/class/dmi/id/sys_vendor");
  const std::string product = ReadSmallFile("/sys/class/dmi/id/product_name");
  const std::string names = vendor + " " + product;
  for (const char* word : {"vmware", "virtualbox", "innotek", "qemu", "kvm", "xen", "bochs", "parallels", "bhyve"})
    if (ContainsIgnoringCase(names, word)) return true;
  if (ContainsIgnoringCase(vendor, "microsoft") && ContainsIgnoringCase(product, "virtual")) return true;
  std::ifstream cpu("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpu, line)) {
    if (!line.starts_with("flags")) continue;
    std::istringstream flags(line.substr(line.find(':') + 1));
    std::string flag;
    while (flags >> flag)
      if (flag == "hypervisor") return true;
    break;  // every processor lists the same flags
  }
  return false;
}

}  // namespace mvgb::os
