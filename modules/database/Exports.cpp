// The library's one export and its load/unload: the storage module is made when the library is
// loaded into a process and destroyed (closing the connection) when it is unloaded.
#include <unistd.h>

#include <new>

#include "DataModule.h"
#include "contracts/Export.h"
#include "platform/Paths.h"

namespace {
mvgb::database::TDataModule1* DataModule1 = nullptr;

__attribute__((constructor)) void LibraryLoaded() {
  // "Data.db" lies beside this library file, not beside the host program; a program folder the
  // user may not write (a system package) keeps it in the user's product data folder instead.
  const std::string folder = mvgb::os::ModuleDirOf(reinterpret_cast<const void*>(&LibraryLoaded));
  const std::string path =
      (::access(folder.c_str(), W_OK) == 0 ? folder : mvgb::os::ProductDataDir()) + "Data.db";
  DataModule1 = new (std::nothrow) mvgb::database::TDataModule1(path);
}

__attribute__((destructor)) void LibraryUnloaded() {
  delete DataModule1;
  DataModule1 = nullptr;
}
}  // namespace

MVGB_EXPORT void GetDatabaseManager(mvgb::IMvDatabaseManager** manager) {
  if (!manager || !DataModule1) return;
  try {
    if (mvgb::IMvDatabaseManager* created = DataModule1->NewManager()) *manager = created;
  } catch (...) {
    // Nothing escapes to the host; it simply gets no manager.
  }
}
