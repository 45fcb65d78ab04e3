#pragma once
// The test's second process: messaging_child started with posix_spawn, killed and reaped by the
// destructor if the test has not waited for it.
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace mvgb::test {

class ChildProcess {
 public:
  /// Starts messaging_child with `args`; it inherits the test's private world (environment).
  explicit ChildProcess(const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  /// The exit code, 128 + signal when killed; nullopt when it still runs after `timeoutMs`.
  std::optional<int> Wait(int timeoutMs = 30000);
  void Kill();
 private:
  pid_t FPid = -1;
  std::optional<int> FExit;
};

/// Waits until `path` exists (a child's "ready" mark).
bool WaitForFile(const std::string& path, int timeoutMs = 30000);

}  // namespace mvgb::test
