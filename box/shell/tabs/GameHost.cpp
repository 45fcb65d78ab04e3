#include "shell/tabs/GameHost.h"

#include <sys/stat.h>

#include "account/GameHostArgument.h"
#include "deploy/DeploySettings.h"
#include "platform/Process.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {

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
  // The process object is dropped at once; the ended host is reaped without us.
  return os::Process::Spawn(*command).has_value();
}

}  // namespace mvgb::box
