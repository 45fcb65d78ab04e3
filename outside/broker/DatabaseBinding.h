#pragma once
// The broker's binding of the record database module: libMvDatabase.so from the broker's own
// folder, loaded on first use and kept for the life of the process.
#include <string>

#include "contracts/MvDatabaseApi.h"

namespace mvgb::broker {

class TDatabaseBinding {
 public:
  /// A new manager for one command, or null when the module is missing or serves no manager.
  static ComPtr<IMvDatabaseManager> NewManager();
};

}  // namespace mvgb::broker
