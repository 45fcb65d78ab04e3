#include "shell/tabs/GameHost.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <mutex>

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
};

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
