#pragma once
// Processes: posix_spawn with an argument vector (never a shell), wait, exit code; and the one
// program-start rule used for every program the system starts.
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace mvgb::os {

class Process {
 public:
  Process() = default;
  ~Process();  // does not kill or wait; a child not waited for is reaped when it ends
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  /// Starts `argv[0]` (a path, or a name looked up in PATH) with the arguments, in `workDir`
  /// when given. nullopt when the program could not be started.
  static std::optional<Process> Spawn(const std::vector<std::string>& argv, const std::string& workDir = {});

  pid_t Pid() const { return FPid; }
  /// Waits for the end and gives the exit code (128 + signal number when killed by a signal).
  int Wait();
  /// Waits at most `timeoutMs`; nullopt while it still runs.
  std::optional<int> WaitFor(int timeoutMs);
  bool Running();
  void Kill(int signal = 9);
 private:
  pid_t FPid = -1;
  std::optional<int> FExitCode;
};

enum class ProgramKind { WindowsProgram, NativeProgram, Script, Document };
/// What the start rule does with a file: PE ("MZ") programs, ELF programs, "#!" scripts, others.
ProgramKind ClassifyProgram(const std::string& path);

/// The program-start rule: a PE program runs through `wine` when it is installed (fails when not);
/// an ELF file or a "#!" script gets the user's execute bit when it lacks it and runs directly;
/// any other file or folder, and an address ("http://…"), is opened with xdg-open. A file that
/// does not exist starts nothing (nullopt).
std::optional<Process> StartProgram(const std::string& file, const std::vector<std::string>& args = {},
                                    const std::string& workDir = {});
/// Shell "open" of a file, folder or address with xdg-open. False when it could not be started.
bool ShellOpen(const std::string& target);

/// A descriptor that becomes readable once the process `pid` has ended; any process of this user
/// can be watched, not only a child of this one (whoever reaps it). -1 when it cannot be watched:
/// it has ended already, or the system offers no such descriptor. The caller closes it.
int WatchProcessEnd(pid_t pid);

}  // namespace mvgb::os
