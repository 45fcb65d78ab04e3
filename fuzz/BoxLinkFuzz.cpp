// Box links reach the box on its command line, as a bare "mvgb://" argument (what the
// registered link handler passes) or as the value of the url switch. The input is the argument
// list, arguments separated by zero bytes. The link's payload then goes through the decoders the
// link format is made of (Base64, then text in the ANSI code page).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Ansi.h"
#include "shell/StartSwitches.h"
#include "text/Base64.h"

namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr size_t kPrefixLength = 7;  // "mvgb://"

void DecodePayload(const std::string& link) {
  if (link.size() <= kPrefixLength) return;
  mvgb::os::AnsiToUtf8(mvgb::text::Base64Decode(link.substr(kPrefixLength)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) args.emplace_back();
    else args.back() += static_cast<char>(data[i]);
  }
  const mvgb::box::TStartSwitches switches = mvgb::box::ParseStartSwitches(args);
  DecodePayload(switches.BareLink);
  DecodePayload(switches.Url);
  return 0;
}
