#pragma once
// The machine identifier: the MD5 digest of the first physical disk's 20-byte serial field, as
// 32 upper-case hex digits; empty when the serial cannot be read.
#include <string>

namespace mvgb::user {

/// The raw 20-byte serial field of the first physical disk, or empty.
std::string ReadDiskSerial();
/// Computed afresh on each call.
std::string GetMachineGUID();

}  // namespace mvgb::user
