/*
 * Drives the X11 desktop for tests by running xdotool, xwininfo and a grab tool as child processes
 * and parsing the text they print. Every query goes through RunForOutput. It spawns the program
 * without a shell, collects its standard output under a deadline, and yields nullopt on a spawn
 * failure, a timeout or a non-zero exit. The other functions turn that text into window ids,
 * geometry or a yes/no result. WaitFor polls any predicate built from them until it holds.
 */
#include "Desktop.h"

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mvgb::test {

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv, int timeoutMs) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child. The copy that dup2 places on descriptor 1
  // does not carry the flag, so only that copy survives.
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Standard error goes to /dev/null so tool diagnostics never mix into the text being parsed.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH, so tools can be named bare, as in "xdotool".
  const int spawned = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write end at once; otherwise the child's exit would never produce end of
  // file on out[0].
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is recomputed on each pass, so the total wait is bounded by timeoutMs. On a
    // timeout or a poll error the child is killed, and its signal status makes the function return
    // nullopt below.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(out[0], buf, sizeof(buf));
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Output already collected is discarded when the program died by a signal or exited non-zero.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::vector<std::string> FindWindows(const std::string& title) {
  std::vector<std::string> ids;
  // A failed search gives empty text, and so an empty list, not an error.
  const auto out = RunForOutput({"xdotool", "search", "--onlyvisible", "--name", title});
  std::istringstream lines(out.value_or(""));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}

std::optional<TWindowGeometry> Geometry(const std::string& window) {
  const auto out = RunForOutput({"xdotool", "getwindowgeometry", "--shell", window});
  if (!out) return std::nullopt;
  TWindowGeometry g;
  std::smatch m;
  // Each key is searched on its own in the shell-style output, e.g. "WIDTH=640" sets Width to 640.
  // A leading minus is accepted. All four keys must be found.
  const auto number = [&](const char* key, int& value) {
    const std::regex pattern(std::string(key) + "=(-?\\d+)");
    if (!std::regex_search(*out, m, pattern)) return false;
    value = std::stoi(m[1].str());
    return true;
  };
  if (!number("X", g.X) || !number("Y", g.Y) || !number("WIDTH", g.Width) || !number("HEIGHT", g.Height))
    return std::nullopt;
  return g;
}

std::optional<std::string> Parent(const std::string& window) {
  const auto tree = RunForOutput({"xwininfo", "-tree", "-id", window});
  const auto root = RunForOutput({"xwininfo", "-root"});
  std::smatch parent, rootId;
  if (!tree || !root || !std::regex_search(*tree, parent, std::regex("Parent window id: (0x[0-9a-f]+)")) ||
      !std::regex_search(*root, rootId, std::regex("Window id: (0x[0-9a-f]+)")))
    return std::nullopt;
  // A parent equal to the root window means a top-level window, which is reported as nullopt.
  if (parent[1].str() == rootId[1].str()) return std::nullopt;
  // Converts the hex id to decimal, e.g. "0x1a00003" becomes "27262979", matching the decimal ids
  // that xdotool search prints.
  return std::to_string(std::stoul(parent[1].str(), nullptr, 16));
}

bool ClickAt(const std::string& window, int x, int y) {
  return RunForOutput({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"})
      .has_value();
}

bool SaveScreenshot(const std::string& window, const std::string& file) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::string id = window;
  // "root" is resolved to the root window's hex id printed by xwininfo.
  if (window == "root") {
    const auto root = RunForOutput({"xwininfo", "-root"});
    std::smatch m;
    if (!root || !std::regex_search(*root, m, std::regex("Window id: (0x[0-9a-f]+)"))) return false;
    id = m[1].str();
  }
  // The grab gets 20 s instead of the default 10 s. MVGB_TOOLS_DIR is a string macro joined to the
  // path at compile time.
  return RunForOutput({MVGB_TOOLS_DIR "/mvgb_grab_window", id, file}, 20000).has_value();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    // `done` is tested before the deadline, so a condition already true returns at once. A
    // condition that turns true late still gets one last check after each sleep.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace mvgb::test
