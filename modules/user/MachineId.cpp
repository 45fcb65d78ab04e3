#include "MachineId.h"

#include "account/Encoding.h"
#include "platform/Machine.h"

namespace mvgb::user {

std::string ReadDiskSerial() { return os::DiskSerial(); }

std::string GetMachineGUID() {
  const std::string serial = ReadDiskSerial();
  return serial.empty() ? std::string() : account::Md5Hex(serial);
}

}  // namespace mvgb::user
