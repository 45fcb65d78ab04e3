#pragma once
// The box's calls to the automation broker "MvGameBox.Manager": a new broker object for every
// call, released after it. Call reports failures; TryCall swallows them (every call site but the
// tip's run button).
#include <optional>
#include <stdexcept>
#include <string>

namespace mvgb::box {

class EBrokerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TBroker {
 public:
  TBroker() = delete;
  static constexpr const char* kProgId = "MvGameBox.Manager";
  /// Calls the broker's "Call" with the api name and argument text; the reply text (JSON).
  /// Throws EBrokerError when the broker cannot be created or the call fails.
  static std::string Call(const std::string& apiName, const std::string& args);
  /// As Call, but any failure gives nullopt.
  static std::optional<std::string> TryCall(const std::string& apiName, const std::string& args) noexcept;
};

}  // namespace mvgb::box
