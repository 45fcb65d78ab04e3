/*
 * Holds the machine facts that the test build of the module reads. They are set through the
 * exported MvUserTestSetMachine; the setter and both readers share one mutex, because workers read
 * while the test thread writes.
 */
#include "TestMachineFacts.h"

#include <mutex>
#include <string>

#include "MachineFacts.h"

namespace {

std::mutex gLock;  // login workers read while the test thread sets
std::string gSerialField;
bool gVirtualMachine = false;

}  // namespace

MVGB_EXPORT void MvUserTestSetMachine(const char* serialField, int virtualMachine) {
  std::lock_guard hold(gLock);
  // A null pointer is stored as "", which means no serial can be read.
  gSerialField = serialField ? serialField : "";
  gVirtualMachine = virtualMachine != 0;
}

namespace mvgb::user {

std::string MachineDiskSerial() {
  std::lock_guard hold(gLock);
  return gSerialField;
}

bool MachineIsVirtual() {
  std::lock_guard hold(gLock);
  return gVirtualMachine;
}

}  // namespace mvgb::user
