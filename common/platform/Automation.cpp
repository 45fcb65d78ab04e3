#include "platform/Automation.h"

#include <limits.h>
#include <stdlib.h>

#include "platform/Debug.h"
#include "platform/Library.h"
#include "platform/Registry.h"
#include "text/Utf.h"

namespace mvgb::os {

namespace {
/// A ProgID names one key below HKEY_CLASSES_ROOT: not empty, no separator.
bool ValidProgId(const std::string& progId) {
  return !progId.empty() && progId.find('\\') == std::string::npos;
}

std::string ServerKey(const std::string& progId) { return progId + "\\InprocServer"; }

/// An absolute path, so that the recorded file and the loaded file are the same wherever the
/// caller's working folder is, and so that dlopen never searches the library path for it.
std::string ResolvedLibraryPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}
}  // namespace

bool RegisterAutomationServer(const std::string& progId, const std::string& libraryPath) {
  if (!ValidProgId(progId) || libraryPath.empty()) return false;
  return Registry(RegistryRoot::ClassesRoot).WriteString(ServerKey(progId), "", ResolvedLibraryPath(libraryPath));
}

bool UnregisterAutomationServer(const std::string& progId) {
  if (!ValidProgId(progId)) return false;
  return Registry(RegistryRoot::ClassesRoot).DeleteKey(progId);
}

std::string AutomationServerPath(const std::string& progId) {
  if (!ValidProgId(progId)) return {};
  return Registry(RegistryRoot::ClassesRoot).ReadString(ServerKey(progId), "").value_or(std::string());
}

ComPtr<IAutomationObject> CreateOleObject(const std::string& progId) {
  const std::string path = AutomationServerPath(progId);
  if (path.empty() || path[0] != '/') return {};
  const Library library(path);  // stays loaded: the object's code lives in it
  if (!library.Loaded()) {
    OutputDebugString("automation: cannot load " + path + ": " + library.Error());
    return {};
  }
  auto create = library.Function<CreateAutomationObjectFn>("CreateAutomationObject");
  if (!create) return {};
  const std::u16string id = text::Utf8ToUtf16(progId);
  IAutomationObject* object = nullptr;
  if (create(id.c_str(), &object) != 0 || !object) return {};
  return ComPtr<IAutomationObject>::Attach(object);
}

bool RegisterServerLibrary(const std::string& libraryPath, bool unregister) {
  if (libraryPath.empty()) return false;
  const std::string path = ResolvedLibraryPath(libraryPath.find('/') == std::string::npos ? "./" + libraryPath
                                                                                          : libraryPath);
  const Library library(path);
  if (!library.Loaded()) {
    OutputDebugString("automation: cannot load " + path + ": " + library.Error());
    return false;
  }
  auto entry = library.Function<DllRegisterServerFn>(unregister ? "DllUnregisterServer" : "DllRegisterServer");
  return entry && entry() == 0;
}

}  // namespace mvgb::os
