#pragma once
// The game installer module's contract, shared by the module and every caller: the installer
// interface and the two exports of libMvGame.so.
#include <cstdint>

#include "platform/BStr.h"
#include "platform/Interface.h"

namespace mvgb {

inline constexpr Guid IID_IMvInstaller = {
    0x5B0E6A31, 0x7C2D, 0x4E8A, {0x9F, 0x14, 0x2A, 0x6D, 0x83, 0xC1, 0x57, 0xE0}};

/// Installs one game package. After the three reference-counting slots:
/// Install(games folder, out result text). The result is a new BStr the caller frees with
/// BStrFree: the module's result text (JSON). Blocks until the package is installed.
class IMvInstaller : public IUnknownBase {
 public:
  virtual int32_t Install(BStr gamesFolder, BStr* result) = 0;
};

/// GetInstaller(out installer, package path): clears `out` first; leaves it empty for a null
/// path or a package type without an installer. A filled `out` holds one reference.
using GetInstallerFn = void (*)(IMvInstaller** out, const char16_t* packagePath);
/// Uninstall(game folder): runs the game's own uninstaller, or removes the folder.
using UninstallFn = void (*)(const char16_t* gameFolder);

}  // namespace mvgb
