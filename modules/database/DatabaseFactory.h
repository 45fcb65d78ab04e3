#pragma once
// Maps a stored schema version to the manager class that serves it.
#include <cstdint>

#include "MvDatabaseManager.h"

namespace mvgb::database {

class TDatabaseFactory {
 public:
  /// Versions 0 and 1 give a new manager with no connection set (reference count 0; the first
  /// holder takes a reference). Any other version gives null: a newer database stays unserved.
  static TMvDatabaseManager* GetManager(int32_t version);
};

}  // namespace mvgb::database
