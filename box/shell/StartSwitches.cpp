/*
 * Splits the arguments into switches, which start with "-" or "/" and are matched by their
 * lower-cased remainder, and bare arguments, of which only the first one that carries the box link
 * scheme is kept. Only the first url switch is read. A later one matches no branch and is skipped,
 * so its value argument is then looked at as a bare argument.
 */
#include "shell/StartSwitches.h"

#include "links/BoxUrlProtocal.h"

#include <algorithm>
#include <cctype>

namespace mvgb::box {
namespace {

bool IsSwitch(const std::string& arg) { return !arg.empty() && (arg[0] == '-' || arg[0] == '/'); }

std::string Lower(std::string text) {
  // The characters pass through as unsigned char, because std::tolower on a negative char value is
  // undefined.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

TStartSwitches ParseStartSwitches(const std::vector<std::string>& args) {
  TStartSwitches result;
  bool urlSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!IsSwitch(arg)) {
      if (result.BareLink.empty() && TBoxUrlProtocal::HasScheme(arg)) result.BareLink = arg;
      continue;
    }
    const std::string name = Lower(arg.substr(1));
    if (name == "min") {
      result.Min = true;
    } else if (name == "regserver") {
      result.Server = TServerSwitch::RegServer;
    } else if (name == "unregserver") {
      result.Server = TServerSwitch::UnregServer;
    } else if (name == "regserverperuser") {
      result.Server = TServerSwitch::RegServerPerUser;
    } else if (name == "unregserverperuser") {
      result.Server = TServerSwitch::UnregServerPerUser;
    } else if (!urlSeen && name.compare(0, 3, "url") == 0) {
      urlSeen = true;  // the first url switch counts
      // For "-urlabc" this is "abc". For "-url:abc" it is ":abc", and the colon is dropped below.
      // For "-url" it is empty, and it stays empty when the next argument is a switch or there is
      // none.
      std::string value = arg.substr(4);
      if (name == "url") {
        // The value is the next argument, unless that is a switch itself.
        if (i + 1 < args.size() && !IsSwitch(args[i + 1])) value = args[++i];
      } else if (value[0] == ':') {
        value.erase(0, 1);
      }
      result.Url = value;
    }
  }
  return result;
}

}  // namespace mvgb::box
