#pragma once
// TMvGame: the box's binding of the game installer module libMvGame.so, loaded from the program
// folder on first use (from any thread) and kept loaded until the program ends.
#include <QString>

#include "contracts/MvGameApi.h"

namespace mvgb::box {

class TMvGame {
 public:
  TMvGame() = delete;
  /// Loads the module from the program folder when the file is there and resolves its exports;
  /// true once GetInstaller is resolved. Later calls answer at once.
  static bool Load();
  /// An installer for the package, or none (module missing, package type not installable).
  static ComPtr<IMvInstaller> GetInstaller(const QString& packagePath);
  /// Removes an installed game's folder through the module; false when the module is missing.
  static bool Uninstall(const QString& gameFolder);
};

}  // namespace mvgb::box
