#pragma once
// Machine facts for the machine identifier and the guest-login check.
#include <string>

namespace mvgb::os {

/// The first physical disk's 20-byte serial field as read by ATA IDENTIFY (SG_IO pass-through
/// when allowed, else the serial from sysfs, padded with spaces to 20 bytes the same way).
/// Empty when none can be read. MVGB_DISK_SERIAL overrides it (tests; an empty value = none).
std::string DiskSerial();
/// True on a virtual machine (DMI vendor/product names, the CPU hypervisor flag).
/// MVGB_VIRTUAL_MACHINE=0/1 overrides it (tests).
bool IsVirtualMachine();

}  // namespace mvgb::os
