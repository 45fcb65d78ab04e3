#pragma once
// COM automation by ProgID. The automation registry lives in the emulated HKEY_CLASSES_ROOT
// (key "<ProgID>\InprocServer", default value = the library file). An automation server library
// exports:
//   int32_t DllRegisterServer();    // records its ProgIDs with RegisterAutomationServer
//   int32_t DllUnregisterServer();  // removes them
//   int32_t CreateAutomationObject(const char16_t* progId, IAutomationObject** out);
// `regsvr -s <library>` loads the library and calls DllRegisterServer.
#include <cstdint>
#include <string>

#include "platform/BStr.h"
#include "platform/Interface.h"

namespace mvgb::os {

inline constexpr Guid IID_IAutomationObject = {0x7d1a5e3c, 0x4b2f, 0x4c8e, {0x9a, 0x51, 0x2e, 0x6f, 0x10, 0x3b, 0x88, 0x21}};

/// Late-bound invocation by name. The result is a new BStr the caller frees.
class IAutomationObject : public IUnknownBase {
 public:
  virtual int32_t Invoke(BStr method, BStr arg1, BStr arg2, BStr* result) = 0;
};

using DllRegisterServerFn = int32_t (*)();
using CreateAutomationObjectFn = int32_t (*)(const char16_t* progId, IAutomationObject** out);

/// Records that `progId` is served by the library at `libraryPath` (for DllRegisterServer).
bool RegisterAutomationServer(const std::string& progId, const std::string& libraryPath);
bool UnregisterAutomationServer(const std::string& progId);
/// The library recorded for a ProgID, or empty.
std::string AutomationServerPath(const std::string& progId);
/// Creates an object by ProgID: looks the library up, loads it, calls CreateAutomationObject.
/// Null when the ProgID is not registered or the library fails.
ComPtr<IAutomationObject> CreateOleObject(const std::string& progId);
/// Calls `regsvr`-style registration of a library in this process: load + DllRegisterServer.
bool RegisterServerLibrary(const std::string& libraryPath, bool unregister = false);

}  // namespace mvgb::os
