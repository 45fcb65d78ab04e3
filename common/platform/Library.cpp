/*
 * Loads a library in the constructor and keeps the loader's error text on failure; Symbol finds
 * exports, giving null when nothing loaded.
 */
#include "platform/Library.h"

#include <dlfcn.h>

namespace mvgb::os {

Library::Library(const std::string& path) {
  // RTLD_NOW resolves every symbol now, so an unresolvable library fails here rather than at a
  // later call.
  FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* e = dlerror();
    FError = e ? e : "dlopen failed";
  }
}

void* Library::Symbol(const char* name) const {
  return FHandle ? dlsym(FHandle, name) : nullptr;
}

}  // namespace mvgb::os
