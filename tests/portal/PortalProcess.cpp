/*
 * Starts the mvportal program as a child process for a test and stops it again when the object is
 * destroyed. The constructor fills a fresh temporary root when none is given, spawns the program
 * with its standard output piped back, and reads the first output line to learn the port it chose.
 * The destructor sends SIGTERM and reaps the child. If the pipe, the spawn or the parse fails,
 * port stays -1.
 */
#include "PortalProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace mvgb::test {

PortalProcess::PortalProcess(const std::string& programDir, std::string rootDir) : root(std::move(rootDir)) {
  const std::string dir = programDir.empty() ? ProgramDir() : programDir;
  if (root.empty()) {
    root = NewTempDir("portal");
    // `dir` must end with a path separator, since the folder names are appended to it directly.
    std::filesystem::copy(dir + "portal/www", root + "/www", std::filesystem::copy_options::recursive);
    std::error_code noPackages;  // a build without the programs has no demo packages
    // The error_code overload turns a missing packages folder into an ignored error instead of an
    // exception.
    std::filesystem::copy(dir + "portal/packages", root + "/packages", std::filesystem::copy_options::recursive,
                          noPackages);
  }
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const std::string exe = dir + "mvportal";
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--port"), const_cast<char*>("0"),
                             const_cast<char*>("--root"), root.data(), nullptr};
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write end so that the read below sees end of file when the child exits
  // or never starts, instead of blocking forever.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const auto colon = line.rfind(':');
  if (line.rfind("listening on 127.0.0.1:", 0) == 0 && colon != std::string::npos) port = std::stoi(line.substr(colon + 1));
}

PortalProcess::~PortalProcess() {
  // A failed spawn leaves pid at -1, so there is nothing to signal; waitpid blocks until the child
  // has exited, so no zombie is left.
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace mvgb::test
