/*
 * Runs nm -D --defined-only on the library in a forked child, reads its standard output through a
 * pipe, and returns the third field of each line as a set of names.
 */
#include "SymbolTable.h"

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace mvgb::test {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execlp("nm", "nm", "-D", "--defined-only", library.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; exit status 127 makes the parent throw.
    _exit(127);
  }
  // The parent closes its write end so read sees end of file once the child exits, instead of
  // blocking.
  close(fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("nm failed on " + library);
  // Lines read "<address> <type> <name>".
  std::set<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

}  // namespace mvgb::test
