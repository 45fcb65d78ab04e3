#pragma once
// The record database module's contract, shared by the module and every caller: the one export
// and the manager interface it hands out.
#include <cstdint>

#include "platform/BStr.h"
#include "platform/Interface.h"

namespace mvgb {

/// The database manager. It has no interface identifier of its own: only the export hands it
/// out. Every operation answers one compact JSON reply text through its last argument (a new
/// BStr the caller frees) and returns 0, or E_POINTER_ when that out pointer is null. Failures
/// are reported inside the reply, never thrown.
class IMvDatabaseManager : public IUnknownBase {
 public:
  virtual int32_t QueryTable(BStr tableName, BStr* reply) = 0;
  virtual int32_t QueryItem(BStr tableName, int32_t id, BStr* reply) = 0;
  virtual int32_t GetMiscValue(BStr key, BStr* reply) = 0;
  virtual int32_t UpdateItem(BStr item, BStr* reply) = 0;
  virtual int32_t SetMiscValue(BStr key, BStr value, BStr* reply) = 0;
  virtual int32_t DeleteItem(BStr item, BStr* reply) = 0;
};

/// `GetDatabaseManager(IMvDatabaseManager** manager)`: stores a new manager (with one reference
/// the caller releases) in `manager`, or leaves it untouched when the database is not served.
using GetDatabaseManagerFn = void (*)(IMvDatabaseManager** manager);

}  // namespace mvgb
