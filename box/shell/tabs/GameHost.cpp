#include "shell/tabs/GameHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>

#include "account/GameHostArgument.h"
#include "deploy/DeploySettings.h"
#include "platform/Process.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {
namespace {

/// The hosts this box started, kept until they have ended: the box ends them with itself.
struct THosts {
  std::mutex lock;
  std::vector<os::Process> processes;
  /// Processes tests count as hosts; not this box's to end.
  std::vector<int32_t> registered;
};

/// Whether `pid` names a process that has not ended: present and not a zombie (an ended child
/// stays one until reaped, and its id cannot go to another process before that).
bool ProcessRunning(int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "pid (name) S ...": the state follows the last ')', as the name may hold one.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

THosts& Hosts() {
  static THosts hosts;
  return hosts;
}

}  // namespace

std::optional<std::vector<std::string>> GameHostCommand(const QString& title, const QString& url) {
  const std::string program = ProgramDir() + "PlayGame";
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const deploy::DeploySettings settings = deploy::LoadDeploySettings(ProgramDir());
  return std::vector<std::string>{program, account::EncodeGameHostArgument(title.toStdString(), url.toStdString(),
                                                                          settings.gameHostKey)};
}

bool StartGameHost(const QString& title, const QString& url) {
  const std::optional<std::vector<std::string>> command = GameHostCommand(title, url);
  if (!command) return false;
  std::optional<os::Process> host = os::Process::Spawn(*command);
  if (!host) return false;
  std::lock_guard guard(Hosts().lock);
  // Hosts that have ended meanwhile are reaped here and forgotten.
  std::erase_if(Hosts().processes, [](os::Process& p) { return p.WaitFor(0).has_value(); });
  Hosts().processes.push_back(std::move(*host));
  return true;
}

bool IsRunningGameHost(int32_t pid) {
  if (pid <= 0) return false;
  std::lock_guard guard(Hosts().lock);
  const bool known = std::ranges::any_of(Hosts().processes, [pid](const os::Process& p) { return p.Pid() == pid; }) ||
                     std::ranges::find(Hosts().registered, pid) != Hosts().registered.end();
  return known && ProcessRunning(pid);
}

void RegisterGameHostForTesting(int32_t pid) {
  std::lock_guard guard(Hosts().lock);
  Hosts().registered.push_back(pid);
}

void EndGameHosts(int waitMs) {
  std::lock_guard guard(Hosts().lock);
  // The host answers the signal as its window's close request.
  for (os::Process& host : Hosts().processes) host.Kill(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (os::Process& host : Hosts().processes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (host.WaitFor(static_cast<int>(std::max<int64_t>(0, left.count())))) continue;
    host.Kill(SIGKILL);  // a host that does not end on request
    host.Wait();
  }
  Hosts().processes.clear();
}

}  // namespace mvgb::box
