#pragma once
// The portal's game catalogue: the games its pages list, each with a box link, a cover and a
// package that /down.asp?id= serves. The build makes the packages and covers (see
// outside/demogames); the catalogue reports each package's size as the file on disk has it.
#include <cstdint>
#include <string>
#include <vector>

#include "text/Json.h"

namespace mvgb::portal {

struct TPortalGame {
  int id = 0;
  std::string name;         // display name (Chinese)
  std::string enName;
  std::string category;     // "danji", "flash", "web"
  std::string summary;
  std::string packageFile;  // file name below <root>/packages/
  bool windowsProgram = false;  // the package's description names a Windows program
};

class TGameCatalog {
 public:
  /// The built-in catalogue; `contentBase` is the portal's own base address (scheme://host:port),
  /// `packagesDir` the folder of the package files and of their covers (covers/<enName>.png).
  TGameCatalog(std::string contentBase, std::string packagesDir);
  const std::vector<TPortalGame>& Games() const { return FGames; }
  const TPortalGame* Find(int id) const;
  /// The game whose package file has this name (only those are served).
  const TPortalGame* FindPackage(const std::string& packageFile) const;
  /// "mvgb://" + Base64 of "id|name|address" in the ANSI code page; the address is left empty
  /// so the box asks /down.asp?id= of its own content server.
  static std::string BoxLink(const TPortalGame& game);
  /// The package file's path, and its cover's.
  std::string PackagePath(const TPortalGame& game) const;
  std::string CoverPath(const std::string& enName) const;
  /// The catalogue as JSON for the pages (with each game's box link, package size and cover).
  text::Json ToJson(const std::string& category) const;

 private:
  std::string FContentBase;
  std::string FPackagesDir;
  std::vector<TPortalGame> FGames;
};

}  // namespace mvgb::portal
