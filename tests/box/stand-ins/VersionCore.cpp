// A stand-in for the core module in the box's tests: "Version" answers the release's record,
// every other api an empty object.
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/Utf.h"

extern "C" __attribute__((visibility("default"))) char16_t* CallApi(const char16_t* apiName, const char16_t*) {
  const std::string name = apiName ? mvgb::text::Utf16ToUtf8(apiName) : std::string();
  const std::u16string reply = mvgb::text::Utf8ToUtf16(
      name == "Version" ? R"({"versionNumber":201306251,"version":"5.2.0","result":true})" : "{}");
  auto* copy = static_cast<char16_t*>(std::malloc((reply.size() + 1) * sizeof(char16_t)));
  std::memcpy(copy, reply.c_str(), (reply.size() + 1) * sizeof(char16_t));
  return copy;
}

extern "C" __attribute__((visibility("default"))) void FreeString(char16_t* text) { std::free(text); }
