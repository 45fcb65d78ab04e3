#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Debug.h"

extern char** environ;

namespace mvgb::os {

namespace {
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

/// Reaps a child nobody will wait for, so that it does not stay a zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

/// The full path of a program name found in PATH, or empty.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st{};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

/// A path that exec cannot mistake for a name to look up in PATH, and that does not depend on
/// the working folder the child gets.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return "./" + path;
  std::string result = std::string(cwd) + "/" + path;
  std::free(cwd);
  return result;
}

/// An address rather than a file name: a scheme of two or more letters, digits, '+', '-' or '.'
/// (starting with a letter) and a colon, as in "http://…" or "mailto:…". One letter before the
/// colon is a drive ("C:\…"), not a scheme.
bool IsAddress(const std::string& target) {
  const size_t colon = target.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(target[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

/// Whether xdg-open, started in `workDir`, finds `file`: a path as it is, a relative one also
/// below that folder.
bool DocumentExists(const std::string& file, const std::string& workDir) {
  struct stat st{};
  if (stat(file.c_str(), &st) == 0) return true;
  return !file.empty() && file[0] != '/' && !workDir.empty() && stat((workDir + "/" + file).c_str(), &st) == 0;
}
}  // namespace

Process::~Process() {
  // Nobody can ask for this child's exit code any more: reap it when it ends.
  if (FPid > 0 && !FExitCode) ReapInBackground(FPid);
}

Process::Process(Process&& other) noexcept : FPid(other.FPid), FExitCode(other.FExitCode) { other.FPid = -1; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (FPid > 0 && !FExitCode) ReapInBackground(FPid);
    FPid = other.FPid;
    FExitCode = other.FExitCode;
    other.FPid = -1;
  }
  return *this;
}

std::optional<Process> Process::Spawn(const std::vector<std::string>& argv, const std::string& workDir) {
  if (argv.empty() || argv[0].empty()) return std::nullopt;
  // A relative program path names a file from the caller's working folder, not the child's.
  const std::string program = argv[0].find('/') != std::string::npos ? AbsolutePath(argv[0]) : argv[0];
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  // The child starts with no blocked signals and default handlers, whatever this process uses.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  bool ok = posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  // Only standard input, output and error pass to the child: an inherited descriptor would keep a
  // lock, socket or shared mapping of this process alive for as long as the child runs.
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  if (ok && !workDir.empty()) ok = posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str()) == 0;
  pid_t pid = -1;
  int rc = ENOEXEC;
  if (ok) {
    rc = program.find('/') == std::string::npos
             ? posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ)
             : posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    OutputDebugString("process: cannot start " + argv[0] + ": " + std::to_string(rc));
    return std::nullopt;
  }
  Process p;
  p.FPid = pid;
  return p;
}

int Process::Wait() {
  if (FExitCode) return *FExitCode;
  if (FPid <= 0) return -1;
  int status = 0;
  pid_t r;
  while ((r = waitpid(FPid, &status, 0)) < 0 && errno == EINTR) {
  }
  FExitCode = r == FPid ? DecodeStatus(status) : -1;
  return *FExitCode;
}

std::optional<int> Process::WaitFor(int timeoutMs) {
  if (FExitCode) return FExitCode;
  if (FPid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    int status = 0;
    const pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FExitCode = DecodeStatus(status);
      return FExitCode;
    }
    if (r < 0 && errno != EINTR) {
      FExitCode = -1;  // no longer our child: nothing left to wait for
      return FExitCode;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

bool Process::Running() { return FPid > 0 && !WaitFor(0).has_value(); }

void Process::Kill(int signal) {
  if (FPid > 0 && !FExitCode) kill(FPid, signal);
}

ProgramKind ClassifyProgram(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ProgramKind::Document;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ProgramKind::Document;
  unsigned char head[4] = {};
  ssize_t n;
  while ((n = read(fd, head, sizeof(head))) < 0 && errno == EINTR) {
  }
  close(fd);
  if (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return ProgramKind::NativeProgram;
  if (n >= 2 && head[0] == 'M' && head[1] == 'Z') return ProgramKind::WindowsProgram;
  if (n >= 2 && head[0] == '#' && head[1] == '!') return ProgramKind::Script;
  return ProgramKind::Document;
}

std::optional<Process> StartProgram(const std::string& file, const std::vector<std::string>& args,
                                    const std::string& workDir) {
  std::vector<std::string> argv;
  switch (ClassifyProgram(file)) {
    case ProgramKind::WindowsProgram: {
      const std::string wine = FindInPath("wine");
      if (wine.empty()) {
        OutputDebugString("process: wine is not installed, cannot start " + file);
        return std::nullopt;
      }
      argv = {wine, AbsolutePath(file)};
      break;
    }
    case ProgramKind::NativeProgram:
    case ProgramKind::Script: {
      struct stat st{};
      if (stat(file.c_str(), &st) != 0) return std::nullopt;
      if (!(st.st_mode & S_IXUSR) && chmod(file.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) return std::nullopt;
      argv = {AbsolutePath(file)};
      break;
    }
    case ProgramKind::Document: {
      // A file that is not there is not handed on: xdg-open would start and fail only later,
      // unseen by the caller.
      if (!IsAddress(file) && !DocumentExists(file, workDir)) return std::nullopt;
      // xdg-open takes no arguments for the document; a name starting with '-' is made a path so
      // that it cannot be read as an option.
      const std::string target = (!file.empty() && file[0] == '-') ? "./" + file : file;
      return Process::Spawn({"xdg-open", target}, workDir);
    }
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return Process::Spawn(argv, workDir);
}

bool ShellOpen(const std::string& target) {
  if (target.empty()) return false;
  const std::string arg = target[0] == '-' ? "./" + target : target;
  return Process::Spawn({"xdg-open", arg}).has_value();  // the dropped handle reaps it in the background
}

int WatchProcessEnd(pid_t pid) {
  if (pid <= 0) return -1;
  // A process descriptor (made close-on-exec) polls readable when the process ends, whether or
  // not it is reaped.
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

}  // namespace mvgb::os
