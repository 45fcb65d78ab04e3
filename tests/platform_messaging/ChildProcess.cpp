/*
 * Starts messaging_child from the test program directory, with the given arguments after its path.
 * Waits and kills go through the kept OS process. After a failed spawn, Wait returns nullopt and
 * Kill does nothing.
 */
#include "ChildProcess.h"

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include "TestSupport.h"

namespace mvgb::test {

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TestProgramDir() + "messaging_child"};
  argv.insert(argv.end(), args.begin(), args.end());
  FProcess = os::Process::Spawn(argv);
}

ChildProcess::~ChildProcess() {
  // A child still running is killed and reaped, waiting up to 10 s.
  if (FProcess && FProcess->Running()) {
    FProcess->Kill();
    FProcess->WaitFor(10000);
  }
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
  if (!FProcess) return std::nullopt;
  return FProcess->WaitFor(timeoutMs);
}

void ChildProcess::Kill() {
  if (FProcess) FProcess->Kill();
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  struct stat st {};
  // Polls every 2 ms and returns false once the deadline passes.
  while (stat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace mvgb::test
