// Fixed drives, and the machine facts behind the machine identifier and the guest-login check:
// each fact from captured inputs (identify blocks, sysfs files, DMI names, cpuinfo text, whole
// sysfs and proc trees), then once from this machine.
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Drives.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

namespace mvgb::test {
namespace {

namespace fs = std::filesystem;

// The home folder with a trailing separator comes first; every root ends in "/", appears once and
// reports free space, and a path that does not exist reports 0 free bytes.
TEST(DrivesTest, HomeComesFirstAndEveryDriveHasFreeSpace) {
  const auto drives = os::FixedDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].root, os::IncludeTrailingSeparator(os::HomeDir()));
  std::set<std::string> roots;
  for (const auto& d : drives) {
    EXPECT_TRUE(d.root.ends_with("/")) << d.root;
    EXPECT_TRUE(roots.insert(d.root).second) << "twice: " << d.root;
    EXPECT_GT(d.freeBytes, 0u) << d.root;
  }
  EXPECT_GT(os::FreeSpace(os::HomeDir()), 0u);
  EXPECT_EQ(os::FreeSpace("/nonexistent/folder"), 0u);
}

std::string Spaces(size_t n) { return std::string(n, ' '); }

/// 512 bytes of ATA IDENTIFY DEVICE data whose serial words hold `field` (20 bytes) as a drive
/// stores them: the two characters of each word swapped.
std::vector<uint8_t> IdentifyBlock(const std::string& field) {
  // Bytes 20 to 39 are the serial words; each pair is written swapped, so for a field starting
  // "AB", block[20] is 'B' and block[21] is 'A'. `field` must hold at least 20 bytes, since index
  // i + 1 reaches 19.
  std::vector<uint8_t> block(512, 0);
  block[0] = 0x40;  // a fixed ATA disk
  for (size_t i = 0; i < 20; i += 2) {
    block[20 + i] = static_cast<uint8_t>(field[i + 1]);
    block[20 + i + 1] = static_cast<uint8_t>(field[i]);
  }
  return block;
}

/// The unit serial number page that sysfs shows as vpd_pg80.
std::string UnitSerialPage(const std::string& serial) {
  // Four header bytes, the page code 0x80 in byte 1 and the length in byte 3, then the serial; for
  // "Z1D5K3QF" the header is 00 80 00 08. The length takes one byte.
  return std::string{'\0', '\x80', '\0', static_cast<char>(serial.size())} + serial;
}

// SerialField gives a 20-byte field: the line end is dropped, leading spaces move to the right,
// short serials are padded with spaces and long ones cut at 20, while empty, newline-only or
// zero-byte-only input gives no serial. "        WD-WCAV12345" becomes "WD-WCAV12345" followed by
// eight spaces.
TEST(MachineTest, SerialFieldFromWhatTheSystemReports) {
  struct Case {
    const char* what;
    std::string reported;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"sysfs serial with its line end", "WD-WCAV12345\n", "WD-WCAV12345" + Spaces(8)},
      {"NVMe serial, its own padding kept by the driver", "S3Z9NB0K123456A     \n", "S3Z9NB0K123456A     "},
      {"serial placed at the right of its field", Spaces(8) + "WD-WCAV12345", "WD-WCAV12345" + Spaces(8)},
      {"MMC card serial", "0x1a2b3c4d\n", "0x1a2b3c4d" + Spaces(10)},
      {"longer than the field", "0123456789ABCDEFGHIJKLMN", "0123456789ABCDEFGHIJ"},
      {"all spaces is a serial too", Spaces(20), Spaces(20)},
      {"empty file: no serial", "", ""},
      {"only a line end: no serial", "\n", ""},
      {"zero bytes only: no serial", std::string(20, '\0'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::SerialField(c.reported), c.field) << c.what;

  EXPECT_EQ(os::SerialFromUnitSerialPage(UnitSerialPage("Z1D5K3QF")), "Z1D5K3QF");
  // A page code of 0x83 instead of 0x80 is refused.
  EXPECT_EQ(os::SerialFromUnitSerialPage(std::string("\0\x83\0\x04" "abcd", 8)), "");    // another page
  EXPECT_EQ(os::SerialFromUnitSerialPage(std::string_view("\0\x80", 2)), "");            // no length
  // The header claims 0x40 bytes but only four follow; those four are returned.
  EXPECT_EQ(os::SerialFromUnitSerialPage(std::string("\0\x80\0\x40" "Z1D5", 8)), "Z1D5");  // cut short
  // Fewer than 512 bytes is no whole identify block and gives an empty field.
  EXPECT_EQ(os::SerialFieldFromIdentify(std::vector<uint8_t>(100, 0x41)), "");        // no whole block
}

// As root the identify command answers; otherwise only sysfs does, where a SATA disk's unit serial
// page carries the identify field's 20 bytes. Both ways give one field for one disk.
TEST(MachineTest, IdentifyAndSysfsGiveTheSameFieldForOneDisk) {
  struct Case {
    const char* what;
    std::string stored;  // the drive's 20-byte serial field
    std::string field;
  };
  const std::vector<Case> cases = {
      {"serial at the left", "S2R6NX0H612345B" + Spaces(5), "S2R6NX0H612345B" + Spaces(5)},
      {"serial at the right", Spaces(8) + "WD-WCAV12345", "WD-WCAV12345" + Spaces(8)},
      {"padded with zero bytes", std::string("Z1D5K3QF") + std::string(12, '\0'), "Z1D5K3QF" + Spaces(12)},
      {"blank serial", Spaces(20), Spaces(20)},
      {"no serial at all", std::string(20, '\0'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The root's route: a raw identify block, whose swapped bytes SerialFieldFromIdentify puts
    // back in order.
    const std::string asRoot = os::SerialFieldFromIdentify(IdentifyBlock(c.stored));
    // The user's route: the unit serial page, then the same normalising SerialField; zero-byte
    // padding ends up as spaces and an all-zero field as no serial, just as on the root's route.
    const std::string asUser = os::SerialField(os::SerialFromUnitSerialPage(UnitSerialPage(c.stored)));
    EXPECT_EQ(asRoot, c.field);
    EXPECT_EQ(asUser, c.field);
  }
}

// The verdict comes from the DMI vendor and product names or the CPU "hypervisor" flag: "Microsoft
// Corporation" is virtual only with the product "Virtual Machine", and empty DMI names with the
// flag still count as virtual.
TEST(MachineTest, VirtualMachineVerdict) {
  // Neither CPU text here has the "hypervisor" flag except `guestCpu`.
  const std::string bareMetalCpu = "processor\t: 0\nflags\t\t: fpu vme de pse tsc msr pae mce sse sse2\n";
  const std::string guestCpu = "processor\t: 0\nflags\t\t: fpu vme de pse tsc msr hypervisor sse\n";
  struct Case {
    const char* vendor;
    const char* product;
    std::string cpuinfo;
    bool isVirtual;
  };
  const std::vector<Case> cases = {
      {"Dell Inc.\n", "OptiPlex 7090\n", bareMetalCpu, false},
      {"LENOVO\n", "20XW0026GE\n", "processor\t: 0\n", false},
      {"Microsoft Corporation\n", "Surface Laptop 4\n", bareMetalCpu, false},
      {"QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", bareMetalCpu, true},
      {"innotek GmbH\n", "VirtualBox\n", bareMetalCpu, true},
      {"VMware, Inc.\n", "VMware Virtual Platform\n", bareMetalCpu, true},
      {"Microsoft Corporation\n", "Virtual Machine\n", bareMetalCpu, true},
      {"Xen\n", "HVM domU\n", bareMetalCpu, true},
      {"Amazon EC2\n", "c5.large\n", guestCpu, true},  // only the CPU flag tells
      {"", "", guestCpu, true},                         // no DMI at all
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::LooksVirtual(c.vendor, c.product, c.cpuinfo), c.isVirtual) << c.vendor << c.product;
}

/// A captured machine: sysfs, proc and dev folders under one private folder, laid out as the
/// kernel lays them out (devices under sys/devices, reached through relative links).
class TFakeMachine {
 public:
  // Each instance gets its own new temporary folder with the skeleton that the machine functions
  // expect to find.
  TFakeMachine() : FRoot(NewTempDir("machine")) {
    fs::create_directories(FRoot + "/sys/block");
    fs::create_directories(FRoot + "/sys/class/block");
    fs::create_directories(FRoot + "/sys/dev/block");
    fs::create_directories(FRoot + "/proc/self");
    fs::create_directories(FRoot + "/dev");
  }
  // The sys, proc and dev roots, passed to the os functions in place of the real folders.
  os::TMachineRoots Roots() const { return {FRoot + "/sys", FRoot + "/proc", FRoot + "/dev"}; }

  /// A block device at sys/devices/<bus>/block/<name> (a partition: inside its disk's folder).
  void Device(const std::string& name, const std::string& bus, const std::string& numbers, const std::string& disk = "") {
    // A partition's folder is nested in its disk's folder, as in sysfs.
    const std::string inBlock = "devices/" + bus + "/block/" + (disk.empty() ? name : disk + "/" + name);
    fs::create_directories(FRoot + "/sys/" + inBlock);
    // Only a whole disk gets a sys/block link and a "removable" file of "0"; a partition gets a
    // "partition" file instead.
    if (disk.empty()) {
      fs::create_directory_symlink("../" + inBlock, FRoot + "/sys/block/" + name);
      File("sys/" + inBlock + "/removable", "0\n");
    } else {
      File("sys/" + inBlock + "/partition", "1\n");
    }
    // Both links sit two levels below sys, hence "../../"; the sys/dev/block link is named by
    // major:minor, which lets mountinfo's device numbers lead to a device.
    fs::create_directory_symlink("../../" + inBlock, FRoot + "/sys/class/block/" + name);
    fs::create_directory_symlink("../../" + inBlock, FRoot + "/sys/dev/block/" + numbers);
    // Remembered for DeviceFile, whose map `at` throws for a name not yet added.
    FPaths[name] = "sys/" + inBlock;
  }
  /// A file inside a device's folder ("device/serial", "removable", "slaves/sda3", ...).
  void DeviceFile(const std::string& name, const std::string& file, const std::string& bytes) {
    File(FPaths.at(name) + "/" + file, bytes);
  }
  void Mounts(const std::string& mountinfo) { File("proc/self/mountinfo", mountinfo); }
  // Makes the parent folders first; writing a path again replaces its bytes, as the later DMI
  // rewrite relies on.
  void File(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(FRoot + "/" + path).parent_path());
    WriteFile(FRoot + "/" + path, bytes);
  }

 private:
  std::string FRoot;
  std::map<std::string, std::string> FPaths;
};

// Device paths for each bus, so that a disk's bus can be told from where its folder lies.
constexpr const char* kSata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
constexpr const char* kSata2 = "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0";
constexpr const char* kUsb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
constexpr const char* kNvme = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
constexpr const char* kMmc = "platform/fe340000.mmc/mmc_host/mmc0/mmc0:0001";
constexpr const char* kVirtio = "pci0000:00/0000:00:05.0/virtio2";

// Three mountinfo lines; only the middle one mounts "/", with the given major:minor, file system
// type and source, while the proc and home mounts are distractors.
std::string RootMount(const std::string& numbers, const std::string& type, const std::string& source) {
  return "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
         "27 1 " + numbers + " / / rw,relatime - " + type + " " + source + " rw\n"
         "30 27 0:27 / /home rw,relatime - tmpfs tmpfs rw\n";
}

TEST(MachineTest, FirstDiskIsTheFixedDiskUnderTheRootFileSystem) {
  struct Case {
    const char* what;
    std::function<void(TFakeMachine&)> build;
    std::string disk;
  };
  const std::vector<Case> cases = {
      {"NVMe root, a USB stick as sda",
       [](TFakeMachine& m) {
         m.Device("sda", kUsb, "8:0");
         m.Device("sda1", kUsb, "8:1", "sda");
         m.Device("nvme0n1", kNvme, "259:0");
         m.Device("nvme0n1p1", kNvme, "259:1", "nvme0n1");
         m.Device("nvme0n1p2", kNvme, "259:2", "nvme0n1");
         m.Mounts(RootMount("259:2", "ext4", "/dev/nvme0n1p2"));
       },
       "nvme0n1"},
      {"root on the second SATA disk",
       [](TFakeMachine& m) {
         m.Device("sda", kSata, "8:0");
         m.Device("sdb", kSata2, "8:16");
         m.Device("sdb1", kSata2, "8:17", "sdb");
         m.Mounts(RootMount("8:17", "ext4", "/dev/sdb1"));
       },
       "sdb"},
      {"root on LVM over a partition of sda",
       [](TFakeMachine& m) {
         // The root sits on dm-0, whose slaves entry leads to sda3 and from there to its disk sda,
         // not to the NVMe disk listed first.
         m.Device("nvme0n1", kNvme, "259:0");
         m.Device("sda", kSata, "8:0");
         m.Device("sda3", kSata, "8:3", "sda");
         m.Device("dm-0", "virtual", "253:0");
         m.DeviceFile("dm-0", "slaves/sda3", "");
         m.Mounts(RootMount("253:0", "ext4", "/dev/mapper/vg-root"));
       },
       "sda"},
      {"btrfs root with anonymous device numbers",
       [](TFakeMachine& m) {
         m.Device("sda", kSata, "8:0");
         m.Device("nvme0n1", kNvme, "259:0");
         m.Device("nvme0n1p2", kNvme, "259:2", "nvme0n1");
         // The anonymous numbers 0:31 match no device, so the disk is reached through the mount
         // source /dev/nvme0n1p2.
         m.Mounts(RootMount("0:31", "btrfs", "/dev/nvme0n1p2"));
       },
       "nvme0n1"},
      {"eMMC root beside its boot areas",
       [](TFakeMachine& m) {
         // The boot area is listed first, yet the disk holding the root partition is the answer.
         m.Device("mmcblk0boot0", kMmc, "179:8");
         m.Device("mmcblk0", kMmc, "179:0");
         m.Device("mmcblk0p2", kMmc, "179:2", "mmcblk0");
         m.Mounts(RootMount("179:2", "ext4", "/dev/mmcblk0p2"));
       },
       "mmcblk0"},
      {"virtio disk without partitions",
       [](TFakeMachine& m) {
         m.Device("vda", kVirtio, "254:0");
         m.Mounts(RootMount("254:0", "ext4", "/dev/vda"));
       },
       "vda"},
      {"container root: the first fixed disk, not the card in the reader",
       [](TFakeMachine& m) {
         // The overlay's numbers and source match nothing, so the first fixed disk is taken: loop0
         // is virtual and sda is marked removable, leaving sdb.
         m.Device("loop0", "virtual", "7:0");
         m.Device("sda", kSata, "8:0");
         m.DeviceFile("sda", "removable", "1\n");
         m.Device("sdb", kSata2, "8:16");
         m.Mounts(RootMount("0:45", "overlay", "overlay"));
       },
       "sdb"},
      {"system started from a USB disk: the fixed disk beside it",
       [](TFakeMachine& m) {
         // The root is on a USB disk, which is passed over for the fixed NVMe disk.
         m.Device("sda", kUsb, "8:0");
         m.Device("sda1", kUsb, "8:1", "sda");
         m.Device("nvme0n1", kNvme, "259:0");
         m.Mounts(RootMount("8:1", "ext4", "/dev/sda1"));
       },
       "nvme0n1"},
      {"no physical disk",
       [](TFakeMachine& m) {
         // Only a loop device and a USB disk: no disk qualifies, giving an empty name.
         m.Device("loop0", "virtual", "7:0");
         m.Device("sda", kUsb, "8:0");
         m.Mounts(RootMount("7:0", "squashfs", "/dev/loop0"));
       },
       ""},
  };
  for (const auto& c : cases) {
    // A fresh tree per case keeps devices from one case out of the next.
    TFakeMachine machine;
    c.build(machine);
    EXPECT_EQ(os::FirstPhysicalDisk(machine.Roots()), c.disk) << c.what;
  }
}

TEST(MachineTest, DiskSerialAndVerdictFromACapturedMachine) {
  // Read without rights to the device (the captured tree has no device files): sysfs answers.
  struct Case {
    const char* what;
    std::function<void(TFakeMachine&)> build;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"NVMe serial on the controller",
       [](TFakeMachine& m) {
         m.Device("nvme0n1", kNvme, "259:0");
         // The NVMe serial is read from the controller's serial file, with its trailing spaces
         // kept and only the line end dropped.
         m.DeviceFile("nvme0n1", "device/serial", "S3Z9NB0K123456A     \n");
         m.Mounts(RootMount("259:0", "xfs", "/dev/nvme0n1"));
       },
       "S3Z9NB0K123456A     "},
      {"SATA serial in the unit serial page",
       [](TFakeMachine& m) {
         m.Device("sda", kSata, "8:0");
         m.Device("sda1", kSata, "8:1", "sda");
         // The serial stored at the right of the page comes out moved to the left and padded.
         m.DeviceFile("sda", "device/vpd_pg80", UnitSerialPage(Spaces(8) + "WD-WCAV12345"));
         m.Mounts(RootMount("8:1", "ext4", "/dev/sda1"));
       },
       "WD-WCAV12345" + Spaces(8)},
      {"virtio disk without a serial",
       [](TFakeMachine& m) {
         m.Device("vda", kVirtio, "254:0");
         // An empty serial file gives no serial rather than twenty spaces.
         m.DeviceFile("vda", "serial", "");
         m.Mounts(RootMount("254:0", "ext4", "/dev/vda"));
       },
       ""},
  };
  for (const auto& c : cases) {
    TFakeMachine machine;
    c.build(machine);
    EXPECT_EQ(os::DiskSerial(machine.Roots()), c.field) << c.what;
  }

  TFakeMachine machine;
  // The CPU text lacks the "hypervisor" flag, so the verdict rests on the DMI names alone.
  machine.File("sys/class/dmi/id/sys_vendor", "QEMU\n");
  machine.File("sys/class/dmi/id/product_name", "Standard PC (i440FX + PIIX, 1996)\n");
  machine.File("proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu sse\n");
  EXPECT_TRUE(os::IsVirtualMachine(machine.Roots()));
  // Rewriting the DMI files on the same tree flips the verdict, so the files are read again on
  // each call.
  machine.File("sys/class/dmi/id/sys_vendor", "ASUSTeK COMPUTER INC.\n");
  machine.File("sys/class/dmi/id/product_name", "ROG Strix G15\n");
  EXPECT_FALSE(os::IsVirtualMachine(machine.Roots()));
}

TEST(MachineTest, ThisMachine) {
  const std::string serial = os::DiskSerial();
  // A real disk gives either no serial or a full 20-byte field.
  EXPECT_TRUE(serial.empty() || serial.size() == 20) << '[' << serial << ']';
  EXPECT_EQ(os::DiskSerial(), serial);  // the same on every call
}

}  // namespace
}  // namespace mvgb::test
