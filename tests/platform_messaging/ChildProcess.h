#pragma once
// The test's second process: messaging_child started through the OS layer, killed and reaped by
// the destructor if the test has not waited for it.
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/Process.h"

namespace mvgb::test {

class ChildProcess {
 public:
  /// Starts messaging_child with `args`; it inherits the test's private world (environment).
  explicit ChildProcess(const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Started() const { return FProcess.has_value(); }
  pid_t Pid() const { return FProcess ? FProcess->Pid() : -1; }
  /// The exit code, 128 + signal when killed; nullopt when it still runs after `timeoutMs`.
  std::optional<int> Wait(int timeoutMs = 30000);
  void Kill();
 private:
  std::optional<os::Process> FProcess;
};

/// Waits until `path` exists (a child's "ready" mark).
bool WaitForFile(const std::string& path, int timeoutMs = 30000);

}  // namespace mvgb::test
