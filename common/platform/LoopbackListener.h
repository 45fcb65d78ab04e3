#pragma once
// Who serves a loopback address: any local user may listen on a free loopback port, so an address
// like http://127.0.0.1:8764 says nothing about whose server answers it. The kernel's socket
// tables (/proc/net/tcp and tcp6) name the owner of every listening socket.
#include <cstdint>
#include <string>

namespace mvgb::os {

/// True for a host whose connections stay on this machine, where any local user may listen: a
/// loopback address (127.0.0.0/8, ::1, with or without brackets, also as ::ffff:127.x.x.x), an
/// address of one of this machine's interfaces, the unspecified addresses 0.0.0.0 and :: (a
/// connection to them goes to loopback), "localhost" and every name under it (the browser answers
/// them itself), each also with a trailing dot.
bool IsLoopbackHost(const std::string& host);

/// True when a TCP server of this user listens on `host` (a loopback host) and `port`: at least
/// one socket listens where a connection to that address and port could arrive (the address
/// itself or a wildcard address), and every such socket belongs to this user. False for a host
/// that is not loopback and when the tables cannot be read.
bool LoopbackListenerIsOwn(const std::string& host, uint16_t port);

}  // namespace mvgb::os
