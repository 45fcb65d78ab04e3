#pragma once
// The command line of the box. Switches start with "-" or "/" and compare without regard to case:
//   Min                 the whole argument ("-Min", "/min"): start in the tray
//   url                 "-url <value>" (the next argument unless it starts with "-" or "/"),
//                       "-url:<value>", or the value run on ("-urlabc")
//   REGSERVER, UNREGSERVER, REGSERVERPERUSER, UNREGSERVERPERUSER: the automation-server switches
// A bare argument that is a box link ("mvgb://...", what the registered link command passes) is
// kept for the link handling.
#include <optional>
#include <string>
#include <vector>

namespace mvgb::box {

enum class TServerSwitch { RegServer, UnregServer, RegServerPerUser, UnregServerPerUser };

struct TStartSwitches {
  bool Min = false;
  std::string Url;       // empty: no url switch with a value
  std::string BareLink;  // the first bare box link
  std::optional<TServerSwitch> Server;
};

/// Reads the arguments (without the program name).
TStartSwitches ParseStartSwitches(const std::vector<std::string>& args);

}  // namespace mvgb::box
