// A minimal automation server library: one ProgID, "MvgbTest.Echo", whose object answers the
// method "Echo" with its two arguments joined by '|'.
#include <dlfcn.h>

#include <string>

#include "platform/Automation.h"
#include "text/Utf.h"

namespace {
// The ProgID this library registers, and the only one CreateAutomationObject accepts.
constexpr const char* kProgId = "MvgbTest.Echo";

// Echo object: for method "Echo", Invoke sets result to arg1|arg2, so "a" and "b" give "a|b". Any
// other method gives E_FAIL_ with result left null.
class TEchoObject : public mvgb::TInterfacedObject<mvgb::os::IAutomationObject> {
 public:
  int32_t Invoke(mvgb::BStr method, mvgb::BStr arg1, mvgb::BStr arg2, mvgb::BStr* result) override {
    if (!result) return mvgb::E_POINTER_;
    *result = nullptr;
    if (mvgb::BStrToUtf8(method) != "Echo") return mvgb::E_FAIL_;
    *result = mvgb::BStrFromUtf8(mvgb::BStrToUtf8(arg1) + "|" + mvgb::BStrToUtf8(arg2));
    return mvgb::S_OK_;
  }
 protected:
  mvgb::Guid InterfaceId() const override { return mvgb::os::IID_IAutomationObject; }
};

// Path of this loaded library, found by asking dladdr about one of its own functions. Empty when
// dladdr fails, and that empty path is what DllRegisterServer then registers.
std::string OwnFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&OwnFile), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
  return mvgb::os::RegisterAutomationServer(kProgId, OwnFile()) ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  return mvgb::os::UnregisterAutomationServer(kProgId) ? 0 : 1;
}

// A null progId is compared as empty text and refused. On a match, the new object gets one AddRef
// before it is handed out.
extern "C" __attribute__((visibility("default"))) int32_t CreateAutomationObject(
    const char16_t* progId, mvgb::os::IAutomationObject** out) {
  if (!out) return mvgb::E_POINTER_;
  *out = nullptr;
  if (mvgb::text::Utf16ToUtf8(progId ? progId : u"") != kProgId) return mvgb::E_FAIL_;
  *out = new TEchoObject;
  (*out)->AddRef();
  return mvgb::S_OK_;
}
