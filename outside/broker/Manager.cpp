/*
 * Serves the automation object's single method: only "Call" is accepted, and its two arguments go
 * to RunCommand. The reply text comes back as a new BStr. Any exception is turned into a reply
 * rather than escaping, and E_FAIL reports a BStr that could not be made.
 */
#include "Manager.h"

#include <exception>

#include "Commands.h"
#include "module/ModuleApi.h"
#include "text/Utf.h"

namespace mvgb::broker {

namespace {
constexpr int32_t DISP_E_UNKNOWNNAME_ = static_cast<int32_t>(0x80020006u);
}

int32_t TManager::Invoke(BStr method, BStr arg1, BStr arg2, BStr* result) {
  if (!result) return E_POINTER_;
  if (!text::SameTextIgnoringCase(BStrToUtf8(method), "Call")) return DISP_E_UNKNOWNNAME_;
  std::string reply;
  try {
    reply = RunCommand(BStrToUtf8(arg1), BStrToUtf8(arg2));
  } catch (const std::exception& e) {
    // Nothing is thrown back into the caller: a failure is a reply.
    text::Json r = module::NewReply();
    r["errMsg"] = e.what();
    reply = module::WriteReply(r);
  } catch (...) {
    reply = module::WriteReply(module::NewReply());
  }
  *result = BStrFromUtf8(reply);
  return *result ? S_OK_ : E_FAIL_;
}

}  // namespace mvgb::broker
