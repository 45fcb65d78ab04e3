// The two exports of libMvGame.so. Nothing is thrown across them.
#include "Installer.h"
#include "Uninstaller.h"
#include "contracts/MvGameApi.h"
#include "text/Utf.h"

namespace {

std::string PathOf(const char16_t* text) {
  return mvgb::text::Utf16ToUtf8({text, mvgb::text::Utf16Length(text)});
}

}  // namespace

void GetInstaller(mvgb::IMvInstaller** out, const char16_t* packagePath) {
  if (!out) return;
  *out = nullptr;
  if (!packagePath) return;
  try {
    if (mvgb::game::TInstaller* installer = mvgb::game::TInstallerFactory::CreateInstaller(PathOf(packagePath))) {
      installer->AddRef();
      *out = installer;
    }
  } catch (...) {
    *out = nullptr;
  }
}

void Uninstall(const char16_t* gameFolder) {
  if (!gameFolder) return;
  // Any exception from uninstalling is swallowed here, as nothing may be thrown across the export.
  try {
    mvgb::game::UninstallGame(PathOf(gameFolder));
  } catch (...) {
  }
}
