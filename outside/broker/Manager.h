#pragma once
// TManager: the automation object of "MvGameBox.Manager". Its one method "Call" takes an api
// name and an argument text and answers a JSON reply text.
#include "platform/Automation.h"

namespace mvgb::broker {

inline constexpr const char* kProgId = "MvGameBox.Manager";

class TManager : public TInterfacedObject<os::IAutomationObject> {
 public:
  /// "Call" (any letter case) with the api name and the argument text; the reply is a new BStr.
  /// Another method name gives DISP_E_UNKNOWNNAME and no result.
  int32_t Invoke(BStr method, BStr arg1, BStr arg2, BStr* result) override;

 protected:
  Guid InterfaceId() const override { return os::IID_IAutomationObject; }
};

}  // namespace mvgb::broker
