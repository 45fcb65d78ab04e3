#pragma once
// Raw connections to an endpoint, for senders that do not follow the rules (malformed frames,
// replies never read).
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/WindowMessagesInternal.h"

namespace mvgb::test {

inline int ConnectRaw(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

inline std::string FrameBytes(const os::wm::FrameHeader& header, const std::string& payload = {}) {
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload;
}

}  // namespace mvgb::test
