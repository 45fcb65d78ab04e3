// The automation server's exports: registration of the ProgID "MvGameBox.Manager" for this
// library file, and creation of its object.
#include <new>

#include "Manager.h"
#include "contracts/Export.h"
#include "platform/Paths.h"
#include "text/Utf.h"

namespace {
// The path comes from the folder that holds this function's own code, so registration names
// wherever this library file actually lies.
std::string OwnLibraryPath() {
  return mvgb::os::ModuleDirOf(reinterpret_cast<const void*>(&OwnLibraryPath)) +
         mvgb::os::LibraryFileName("Manager");
}
}  // namespace

MVGB_EXPORT int32_t DllRegisterServer() {
  return mvgb::os::RegisterAutomationServer(mvgb::broker::kProgId, OwnLibraryPath()) ? mvgb::S_OK_ : mvgb::E_FAIL_;
}

MVGB_EXPORT int32_t DllUnregisterServer() {
  return mvgb::os::UnregisterAutomationServer(mvgb::broker::kProgId) ? mvgb::S_OK_ : mvgb::E_FAIL_;
}

MVGB_EXPORT int32_t CreateAutomationObject(const char16_t* progId, mvgb::os::IAutomationObject** out) {
  if (!out) return mvgb::E_POINTER_;
  *out = nullptr;
  // A null progId is read as an empty text, which then fails the ProgID match below.
  const std::string id = mvgb::text::Utf16ToUtf8({progId ? progId : u"", mvgb::text::Utf16Length(progId)});
  if (!mvgb::text::SameTextIgnoringCase(id, mvgb::broker::kProgId)) return mvgb::E_NOINTERFACE_;
  // Any other ProgID is refused before an object is made.
  auto* manager = new (std::nothrow) mvgb::broker::TManager;
  if (!manager) return mvgb::E_FAIL_;
  // The caller receives, through *out, the one reference taken here.
  manager->AddRef();
  *out = manager;
  return mvgb::S_OK_;
}
