#pragma once
// The caller's side of a module's CallApi/FreeString: load the library from the caller's own
// folder, call, copy the reply, hand the pointer back to FreeString. Unbound: empty text.
#include <memory>
#include <string>

namespace mvgb::os { class Library; }

namespace mvgb::module {

class TModuleBinding {
 public:
  /// Binds `libraryName` ("MvCore") from `folder` (with or without trailing separator). A missing
  /// file or missing exports leave the binding unbound.
  TModuleBinding(const std::string& folder, const std::string& libraryName);
  ~TModuleBinding();
  bool Bound() const { return FCallApi != nullptr; }
  /// Calls an api (UTF-8 in and out); empty text when unbound.
  std::string CallApi(const std::string& apiName, const std::string& argument) const;
 private:
  using CallApiFn = char16_t* (*)(const char16_t*, const char16_t*);
  using FreeStringFn = void (*)(char16_t*);
  std::unique_ptr<os::Library> FLibrary;
  CallApiFn FCallApi = nullptr;
  FreeStringFn FFreeString = nullptr;
};

}  // namespace mvgb::module
