/*
 * Forwards the two machine facts to the platform layer's queries.
 */
#include "MachineFacts.h"

#include "platform/Machine.h"

namespace mvgb::user {

std::string MachineDiskSerial() { return os::DiskSerial(); }

bool MachineIsVirtual() { return os::IsVirtualMachine(); }

}  // namespace mvgb::user
