#pragma once
// Library loading by path and export lookup (dlopen/dlsym). A loaded library stays loaded until
// the process ends, as the modules' bindings expect.
#include <string>

namespace mvgb::os {

class Library {
 public:
  /// Loads the library at `path`; Loaded() tells whether it worked.
  explicit Library(const std::string& path);
  bool Loaded() const { return FHandle != nullptr; }
  /// The export of that name, or null.
  void* Symbol(const char* name) const;
  template <class F>
  F Function(const char* name) const { return reinterpret_cast<F>(Symbol(name)); }
  const std::string& Error() const { return FError; }
 private:
  void* FHandle = nullptr;
  std::string FError;
};

}  // namespace mvgb::os
