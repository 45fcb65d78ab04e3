/*
 * Each call creates a new automation object from kProgId and invokes its "Call" method, passing
 * the api name and argument converted from UTF-8 to BSTR strings, then returns the reply as UTF-8.
 * If the object cannot be created or the status is non-zero, it throws EBrokerError naming the api
 * and status; TryCall turns any exception into nullopt.
 */
#include "shell/Broker.h"

#include "platform/Automation.h"
#include "platform/BStr.h"

namespace mvgb::box {

std::string TBroker::Call(const std::string& apiName, const std::string& args) {
  ComPtr<os::IAutomationObject> broker = os::CreateOleObject(kProgId);
  if (!broker) throw EBrokerError(std::string("无法创建对象 \"") + kProgId + "\"：组件未注册");
  BStrHolder method(BStrFromUtf8("Call"));
  BStrHolder name(BStrFromUtf8(apiName));
  BStrHolder argument(BStrFromUtf8(args));
  BStrHolder result;
  const int32_t status = broker->Invoke(method.Get(), name.Get(), argument.Get(), result.Out());
  if (status != 0)
    throw EBrokerError("调用 \"" + apiName + "\" 失败（错误 " + std::to_string(status) + "）");
  return result.Utf8();
}

std::optional<std::string> TBroker::TryCall(const std::string& apiName, const std::string& args) noexcept {
  try {
    return Call(apiName, args);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace mvgb::box
