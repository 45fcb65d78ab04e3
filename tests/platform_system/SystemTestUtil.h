#pragma once
// Helpers shared by the OS layer's system tests.
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Process.h"

namespace mvgb::test {

inline std::string ChildProgram() { return TestProgramDir() + "platform_system_child"; }

/// Runs the child program with `args` and gives its exit code (-1 when it did not start).
inline int RunChild(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ChildProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = os::Process::Spawn(argv);
  return p ? p->Wait() : -1;
}

/// The NUL-terminated records the child writes (working folder first, then the arguments).
inline std::vector<std::string> ReadRecords(const std::string& file) {
  std::vector<std::string> records;
  const std::string bytes = ReadFile(file);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find('\0', pos);
    if (end == std::string::npos) break;
    records.push_back(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
  return records;
}

}  // namespace mvgb::test
