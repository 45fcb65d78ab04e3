#include "PortalAddress.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace mvgb::portal {

std::string BaseAddress(const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  const bool usable = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']';
  });
  return "http://" + (usable ? host : "127.0.0.1:" + std::to_string(req.local_port));
}

}  // namespace mvgb::portal
