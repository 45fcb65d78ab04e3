// A stand-in for the automation broker in the box's tests: every "Call" is appended as one line
// of JSON ({"api":..., "args":...}) to the file named by MVGB_RECORDING_BROKER_LOG, and answered
// with {"result":true}.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Automation.h"
#include "text/Json.h"

namespace {

class TRecordingBroker : public mvgb::TInterfacedObject<mvgb::os::IAutomationObject> {
 public:
  int32_t Invoke(mvgb::BStr method, mvgb::BStr arg1, mvgb::BStr arg2, mvgb::BStr* result) override {
    if (!result) return mvgb::E_POINTER_;
    if (mvgb::BStrToUtf8(method) != "Call") return mvgb::E_FAIL_;
    const char* log = std::getenv("MVGB_RECORDING_BROKER_LOG");
    if (log) {
      const mvgb::text::Json line = {{"api", mvgb::BStrToUtf8(arg1)}, {"args", mvgb::BStrToUtf8(arg2)}};
      if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", mvgb::text::WriteCompact(line).c_str());
        std::fclose(f);
      }
    }
    *result = mvgb::BStrFromUtf8(R"({"result":true})");
    return 0;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CreateAutomationObject(const char16_t*,
                                                                                mvgb::os::IAutomationObject** out) {
  if (!out) return mvgb::E_POINTER_;
  auto* broker = new TRecordingBroker();
  broker->AddRef();
  *out = broker;
  return 0;
}
