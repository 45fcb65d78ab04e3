#include "core/LibraryEngine.h"

#include <cstdlib>
#include <mutex>

namespace mvgb::download {

TTransferEngine& LibraryEngine() {
  static TTransferEngine* engine = new TTransferEngine;
  return *engine;
}

namespace {
// Stops the tasks (keeping their progress records) and the threads when the process ends or the
// library is unloaded.
void ShutdownAtExit() { LibraryEngine().Shutdown(); }
}  // namespace

bool StartLibraryEngine() {
  if (!LibraryEngine().Startup()) return false;
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(ShutdownAtExit); });
  return true;
}

}  // namespace mvgb::download
