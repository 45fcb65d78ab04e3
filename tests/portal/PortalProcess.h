#pragma once
// mvportal started as a real process on a free loopback port.
#include <sys/types.h>

#include <string>

namespace mvgb::test {

class PortalProcess {
 public:
  /// Starts <programDir>mvportal --port 0 --root <root>. Without a root, a private one is made
  /// with a copy of the pages and packages.
  explicit PortalProcess(const std::string& programDir = {}, std::string root = {});
  ~PortalProcess();
  PortalProcess(const PortalProcess&) = delete;
  PortalProcess& operator=(const PortalProcess&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

  pid_t pid = -1;
  int port = -1;
  std::string root;
};

}  // namespace mvgb::test
