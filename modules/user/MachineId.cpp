/*
 * Derives the machine identifier by hashing the disk serial; an unreadable serial gives empty
 * text.
 */
#include "MachineId.h"

#include "MachineFacts.h"
#include "account/Encoding.h"

namespace mvgb::user {

std::string ReadDiskSerial() { return MachineDiskSerial(); }

std::string GetMachineGUID() {
  const std::string serial = ReadDiskSerial();
  return serial.empty() ? std::string() : account::Md5Hex(serial);
}

}  // namespace mvgb::user
