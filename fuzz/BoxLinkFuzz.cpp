// Box links reach the box on its command line, as a bare "mvgb://" argument (what the
// registered link handler passes) or as the value of the url switch. The input is the argument
// list, arguments separated by zero bytes. Each link found then goes through the box-link parser
// (Base64, then text in the ANSI code page, then the fields).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "links/BoxUrlProtocal.h"
#include "shell/StartSwitches.h"

namespace {

constexpr size_t kMaxInput = 16 * 1024;

void ParseLink(const std::string& link) {
  mvgb::box::TBoxUrlInfo info;
  const bool parsed = mvgb::box::TBoxUrlProtocal::Parse(QString::fromStdString(link), info);
  // A link read is one with the scheme, and always names a package address.
  if (parsed && (!mvgb::box::TBoxUrlProtocal::HasScheme(link) || info.Url.isEmpty())) __builtin_trap();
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
  ParseLink(switches.BareLink);
  ParseLink(switches.Url);
  return 0;
}
