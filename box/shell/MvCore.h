#pragma once
// The box's binding of the core module: loaded from the program folder at start-up and never
// unloaded.
#include <string>

namespace mvgb::box {

class TMvCore {
 public:
  TMvCore() = delete;
  /// Binds the core module beside the program; false when it is missing or does not load.
  static bool Load();
  /// Calls an api of the core module; empty text when it is not bound.
  static std::string CallApi(const std::string& apiName, const std::string& args);
};

}  // namespace mvgb::box
