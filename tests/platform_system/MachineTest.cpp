// Fixed drives and the machine facts behind the machine identifier and the guest-login check.
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "platform/Drives.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

namespace mvgb::test {
namespace {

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

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : FName(name) { unsetenv(name); }
  ~EnvGuard() { unsetenv(FName); }
 private:
  const char* FName;
};

TEST(MachineTest, DiskSerialIsTheTwentyByteFieldOrNothing) {
  EnvGuard guard("MVGB_DISK_SERIAL");
  const std::string real = os::DiskSerial();
  EXPECT_TRUE(real.empty() || real.size() == 20) << '[' << real << ']';

  struct Case {
    const char* value;
    std::string serial;
  };
  const Case cases[] = {
      {"WD-WCAV12345", "WD-WCAV12345        "},
      {"                    ", "                    "},  // all spaces is a serial too
      {"0123456789ABCDEFGHIJKLMN", "0123456789ABCDEFGHIJ"},
      {"", ""},  // set but empty: no serial
  };
  for (const auto& c : cases) {
    setenv("MVGB_DISK_SERIAL", c.value, 1);
    EXPECT_EQ(os::DiskSerial(), c.serial) << c.value;
  }
}

TEST(MachineTest, VirtualMachineOverride) {
  EnvGuard guard("MVGB_VIRTUAL_MACHINE");
  const bool detected = os::IsVirtualMachine();
  setenv("MVGB_VIRTUAL_MACHINE", "1", 1);
  EXPECT_TRUE(os::IsVirtualMachine());
  setenv("MVGB_VIRTUAL_MACHINE", "0", 1);
  EXPECT_FALSE(os::IsVirtualMachine());
  unsetenv("MVGB_VIRTUAL_MACHINE");
  EXPECT_EQ(os::IsVirtualMachine(), detected);  // the detection itself is stable
}

}  // namespace
}  // namespace mvgb::test
