/*
 * Chooses the manager for a schema version; a failed allocation also returns null.
 */
#include "DatabaseFactory.h"

#include <new>

namespace mvgb::database {

TMvDatabaseManager* TDatabaseFactory::GetManager(int32_t version) {
  if (version == 0 || version == 1) return new (std::nothrow) TMvDatabaseManager;
  return nullptr;
}

}  // namespace mvgb::database
