/*
 * Loads the installer module once per run and calls its exports. Load resolves both exports under
 * LoadLock. GetInstaller and Uninstall copy a pointer under that lock and call it outside the
 * lock, so a long install or removal never holds it. GetInstaller does not load the module: it
 * answers none until Load has succeeded.
 */
#include "downloads/MvGame.h"

#include <memory>
#include <mutex>

#include "platform/Library.h"
#include "platform/Paths.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {
namespace {

std::mutex LoadLock;
std::unique_ptr<os::Library> Module;
GetInstallerFn GetInstallerExport = nullptr;
UninstallFn UninstallExport = nullptr;

}  // namespace

bool TMvGame::Load() {
  std::lock_guard lock(LoadLock);
  // Later calls stop here once GetInstaller was resolved; until then each call repeats the whole
  // load.
  if (GetInstallerExport) return true;
  const std::string path = os::IncludeTrailingSeparator(ProgramDir()) + os::LibraryFileName("MvGame");
  if (!os::FileExists(path)) return false;
  auto lib = std::make_unique<os::Library>(path);
  if (!lib->Loaded()) return false;
  GetInstallerExport = lib->Function<GetInstallerFn>("GetInstaller");
  UninstallExport = lib->Function<UninstallFn>("Uninstall");
  // The library object is kept at file level so the resolved function pointers stay usable for the
  // rest of the run.
  Module = std::move(lib);
  return GetInstallerExport != nullptr;
}

ComPtr<IMvInstaller> TMvGame::GetInstaller(const QString& packagePath) {
  GetInstallerFn get = nullptr;
  {
    std::lock_guard lock(LoadLock);
    get = GetInstallerExport;
  }
  if (!get) return {};
  IMvInstaller* installer = nullptr;
  get(&installer, packagePath.toStdU16String().c_str());
  // Attach takes ownership of the installer the export wrote out.
  return ComPtr<IMvInstaller>::Attach(installer);
}

bool TMvGame::Uninstall(const QString& gameFolder) {
  if (!Load()) return false;
  UninstallFn uninstall = nullptr;
  {
    std::lock_guard lock(LoadLock);
    uninstall = UninstallExport;
  }
  if (!uninstall) return false;
  uninstall(gameFolder.toStdU16String().c_str());
  return true;
}

}  // namespace mvgb::box
