#pragma once
// The memory of a whole process tree: the proportional set size (PSS) of a process and of every
// process below it, read from /proc/<pid>/smaps_rollup. PSS shares each page among the processes
// that map it, so a browser engine's helper processes (which share most of their libraries with
// each other) add up to what the tree really costs the machine, which their resident sizes would
// count several times over.
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mvgb::bench {

/// The parent of every running process, from /proc/<pid>/stat.
inline std::multimap<pid_t, pid_t> ChildrenOfEveryProcess() {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, static_cast<pid_t>(std::atol(name.c_str())));
  }
  return children;
}

/// The PSS of one process in KB; 0 when it has ended or cannot be read.
inline long PssKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

struct TTreeMemory {
  long pssKb = 0;
  int processes = 0;
};

/// The summed PSS of `root` and all its descendants.
inline TTreeMemory ProcessTreePss(pid_t root) {
  const auto children = ChildrenOfEveryProcess();
  TTreeMemory total;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    total.pssKb += PssKb(pid);
    ++total.processes;
    const auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
  return total;
}

}  // namespace mvgb::bench
