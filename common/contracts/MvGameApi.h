#pragma once
// The game installer module's contract, shared by the module and every caller: the installer
// interface and the two exports of libMvGame.so.
#include <cstdint>

#include "contracts/Export.h"
#include "platform/BStr.h"
#include "platform/Interface.h"

namespace mvgb {

inline constexpr Guid IID_IMvInstaller = {
    0x5B0E6A31, 0x7C2D, 0x4E8A, {0x9F, 0x14, 0x2A, 0x6D, 0x83, 0xC1, 0x57, 0xE0}};

/// Installs one game package. Reference-counted; one slot after the three reference-counting
/// slots: Install(games folder, out result text). The result is a new BStr the caller frees
/// with BStrFree (the JSON result text). Blocks until the package is installed.
class IMvInstaller : public IUnknownBase {
 public:
  virtual int32_t Install(BStr gamesFolder, BStr* result) = 0;  // 1
};

using GetInstallerFn = void (*)(IMvInstaller** installer, const char16_t* packagePath);
using UninstallFn = void (*)(const char16_t* gameFolder);

}  // namespace mvgb

/// Clears `installer`, then stores a new installer for the package (the caller releases it):
/// none for a null path or a package type other than ".exe", ".zip", ".7z", ".rar".
MVGB_EXPORT void GetInstaller(mvgb::IMvInstaller** installer, const char16_t* packagePath);
/// Runs the game folder's own "Uninstall.exe /S" when it holds one, else removes the folder.
MVGB_EXPORT void Uninstall(const char16_t* gameFolder);
