#pragma once
// The installers: one class per package type, chosen by the package's extension.
#include <optional>
#include <string>

#include "ArchiveExtractor.h"
#include "contracts/MvGameApi.h"
#include "text/Json.h"

namespace mvgb::game {

/// Implements IMvInstaller over a package path. Install answers the result text: "result",
/// on failure "errCode" and "errMsg", for a setup program "exitCode", on success "ret" (the
/// game record without "command", plus "gameDirectory").
class TInstaller : public TInterfacedObject<IMvInstaller> {
 public:
  explicit TInstaller(std::string packagePath) : FPackagePath(std::move(packagePath)) {}
  int32_t Install(BStr gamesFolder, BStr* result) override;
  /// The result text for a games folder (UTF-8 paths). The base answers an empty text.
  virtual std::string Install(const std::string& gamesFolder);
  const std::string& PackagePath() const { return FPackagePath; }

 protected:
  Guid InterfaceId() const override { return IID_IMvInstaller; }
  /// The common start: checks the package and its name. Gives the target folder (games folder,
  /// separator, package name without extension, separator), or nullopt with the error set.
  std::optional<std::string> BeginInstall(const std::string& gamesFolder, text::Json& result) const;
  /// Puts the game record of `descriptionFile` under "ret" and sets "result" true. Gives the
  /// record's "command" (removed from the record). A record whose program lies outside the
  /// target folder is refused: nullopt with the error set.
  static std::optional<std::string> CompleteInstall(const std::string& descriptionFile, const std::string& target,
                                     text::Json& result);

  std::string FPackagePath;
};

/// Runs the package as a silent setup program with "/S" and "/D=<target folder>".
class TInstallerForExe : public TInstaller {
 public:
  using TInstaller::TInstaller;
  using TInstaller::Install;
  std::string Install(const std::string& gamesFolder) override;
 private:
  std::string FConfigFile;  // the description file found after setup
};

/// Unpacks the package into the target folder, then runs the record's "command" once. A package
/// whose declared size exceeds the free space is not unpacked: code 5 with a message saying so.
class TInstallerForArchive : public TInstaller {
 public:
  TInstallerForArchive(std::string packagePath, TArchiveFormat format)
      : TInstaller(std::move(packagePath)), FFormat(format) {}
  using TInstaller::Install;
  std::string Install(const std::string& gamesFolder) override;
 private:
  TArchiveFormat FFormat;
};

class TInstallerForZip : public TInstallerForArchive {
 public:
  explicit TInstallerForZip(std::string packagePath)
      : TInstallerForArchive(std::move(packagePath), TArchiveFormat::Zip) {}
};

class TInstallerFor7z : public TInstallerForArchive {
 public:
  explicit TInstallerFor7z(std::string packagePath)
      : TInstallerForArchive(std::move(packagePath), TArchiveFormat::SevenZip) {}
};

class TInstallerForRar : public TInstallerForArchive {
 public:
  explicit TInstallerForRar(std::string packagePath)
      : TInstallerForArchive(std::move(packagePath), TArchiveFormat::Rar) {}
};

class TInstallerFactory {
 public:
  /// A new installer (reference count 0) for ".exe", ".zip", ".7z" or ".rar" packages, the
  /// extension compared without regard to case; null for any other.
  static TInstaller* CreateInstaller(const std::string& packagePath);
};

/// A package name (file name without extension) that can name the game's folder.
bool IsValidPackageName(const std::string& name);
/// The file name of a path without folder and extension ("Game.ZIP" -> "Game").
std::string PackageNameOf(const std::string& packagePath);
/// The extension of a path's file name with its dot, or empty.
std::string ExtensionOf(const std::string& path);

}  // namespace mvgb::game
