/*
 * Resolves the database module's GetDatabaseManager entry once per process and makes each
 * NewManager call a fresh manager from it. When the file is missing or the symbol is absent, a
 * null entry is cached; every later NewManager then gives an empty pointer and nothing is retried.
 */
#include "DatabaseBinding.h"

#include <memory>
#include <mutex>

#include "platform/Library.h"
#include "platform/Paths.h"

namespace mvgb::broker {

namespace {
GetDatabaseManagerFn BoundEntry() {
  static std::once_flag once;
  static GetDatabaseManagerFn entry = nullptr;
  std::call_once(once, [] {
    const std::string path =
        os::ModuleDirOf(reinterpret_cast<const void*>(&BoundEntry)) + os::LibraryFileName("MvDatabase");
    if (!os::FileExists(path)) return;
    // Never unloaded: managers handed out must not outlive their code.
    static const os::Library library(path);
    if (library.Loaded()) entry = library.Function<GetDatabaseManagerFn>("GetDatabaseManager");
  });
  return entry;
}
}  // namespace

ComPtr<IMvDatabaseManager> TDatabaseBinding::NewManager() {
  const GetDatabaseManagerFn get = BoundEntry();
  if (!get) return {};
  IMvDatabaseManager* manager = nullptr;
  get(&manager);
  return ComPtr<IMvDatabaseManager>::Attach(manager);
}

}  // namespace mvgb::broker
