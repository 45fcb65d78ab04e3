#pragma once
// The address a client reached the portal at, for links the portal hands out (head pictures,
// release downloads).
#include <string>

namespace httplib { struct Request; }

namespace mvgb::portal {

/// "http://" and the request's Host header, or the loopback address and port when that header is
/// missing or holds anything but a host name or address and a port.
std::string BaseAddress(const httplib::Request& req);

}  // namespace mvgb::portal
