/*
 * Binds a module library found in a folder and forwards UTF-8 calls to its exported CallApi. It
 * converts to and from UTF-16 and hands the reply pointer back to the module's FreeString.
 */
#include "module/ModuleBinding.h"

#include "platform/Library.h"
#include "platform/Paths.h"
#include "text/Utf.h"

namespace mvgb::module {

TModuleBinding::TModuleBinding(const std::string& folder, const std::string& libraryName) {
  const std::string path = os::IncludeTrailingSeparator(folder) + os::LibraryFileName(libraryName);
  if (!os::FileExists(path)) return;  // the module counts as absent
  FLibrary = std::make_unique<os::Library>(path);
  // A library that fails to load leaves both function pointers null, so Bound() is false and
  // CallApi answers empty.
  if (!FLibrary->Loaded()) return;
  FCallApi = FLibrary->Function<CallApiFn>("CallApi");
  FFreeString = FLibrary->Function<FreeStringFn>("FreeString");
}

TModuleBinding::~TModuleBinding() = default;  // the library stays loaded until the process ends

std::string TModuleBinding::CallApi(const std::string& apiName, const std::string& argument) const {
  if (!FCallApi) return {};
  const std::u16string name = text::Utf8ToUtf16(apiName);
  const std::u16string arg = text::Utf8ToUtf16(argument);
  char16_t* reply = FCallApi(name.c_str(), arg.c_str());
  if (!reply) return {};
  // The reply is copied before FreeString runs; without a FreeString export the module's text is
  // left as it is.
  std::string copy = text::Utf16ToUtf8({reply, text::Utf16Length(reply)});
  if (FFreeString) FFreeString(reply);
  return copy;
}

}  // namespace mvgb::module
