#include "Uninstaller.h"

#include <fcntl.h>

#include <filesystem>

#include "FileSearch.h"
#include "SafeTree.h"
#include "installs/GameFolders.h"
#include "installs/ModuleFolders.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace fs = std::filesystem;

namespace mvgb::game {

namespace {

// Removes a folder given by its real path: every component is opened from the file system's
// root without following links, so a folder swapped for a link meanwhile is not followed either.
bool RemoveFolder(const std::string& realFolder) {
  const auto parts = SplitRelativePath(realFolder.substr(1));
  if (!parts || parts->empty()) return false;
  const TFd top(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.Valid()) return false;
  const TFd parent = OpenFolderBelow(top.Get(), *parts, parts->size() - 1, /*create=*/false);
  return parent.Valid() && RemoveTreeAt(parent.Get(), parts->back());
}

}  // namespace

std::string ModuleFolder() {
  static const int kAnchor = 0;
  return os::ModuleDirOf(&kAnchor);
}

bool UninstallGame(const std::string& gameFolder, int uninstallerTimeoutMs, const std::string& programFolder) {
  if (gameFolder.empty() || !os::DirectoryExists(gameFolder)) return true;
  const std::string program = programFolder.empty() ? ModuleFolder() : programFolder;
  const std::string dataFolder = installs::ProductDataFolder(program);
  const std::string folder =
      installs::RemovableGameFolder(gameFolder, installs::ConfiguredGamesFolder(program), dataFolder);
  if (folder.empty()) return false;  // no game's folder: nothing is run, nothing removed
  if (const auto uninstaller = FindFileBelow(folder, "Uninstall.exe");
      uninstaller && os::ClassifyProgram(*uninstaller) != os::ProgramKind::Document) {
    // Only a program is run (a document is not handed to the desktop's opener); a Windows
    // program without wine does not start. One that hangs is ended: the files go regardless.
    const std::string uninstallerFolder = fs::path(*uninstaller).parent_path().string();
    if (auto process = os::StartProgram(*uninstaller, {"/S"}, uninstallerFolder)) {
      if (!process->WaitFor(uninstallerTimeoutMs)) {
        process->Kill();
        process->Wait();
      }
    }
  }
  // Whatever the uninstaller left (or all of it, when none ran) goes.
  if (os::DirectoryExists(folder) && !RemoveFolder(folder)) return false;
  installs::ForgetInstallTarget(dataFolder, folder);
  return true;
}

}  // namespace mvgb::game
