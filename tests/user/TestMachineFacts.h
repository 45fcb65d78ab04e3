#pragma once
// The machine facts of the user module's test build, set by the test. The shipped module has
// neither these definitions nor the export.
#include "contracts/Export.h"

/// Sets the first disk's serial field (null or "": none can be read) and the virtual-machine verdict
/// that the module reads from now on.
MVGB_EXPORT void MvUserTestSetMachine(const char* serialField, int virtualMachine);
using MvUserTestSetMachineFn = void (*)(const char* serialField, int virtualMachine);
