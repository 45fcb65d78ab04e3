#pragma once
// The two machine facts the module acts on. The shipped module reads them from the machine
// (MachineFacts.cpp); a test build links its own definitions in their place, so no setting of the
// shipped library can forge them.
#include <string>

namespace mvgb::user {

/// The first physical disk's 20-byte serial field, or empty when none can be read.
std::string MachineDiskSerial();
/// True on a virtual machine, where no guest account is opened.
bool MachineIsVirtual();

}  // namespace mvgb::user
