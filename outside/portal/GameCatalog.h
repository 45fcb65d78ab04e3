#pragma once
// The portal's game catalogue: the games its pages list, each with a box link and a package that
// /down.asp?id= serves. Packages are made on first start (small zip games with a RunGame.ini).
#include <string>
#include <vector>

#include "text/Json.h"

namespace mvgb::portal {

struct TPortalGame {
  int id = 0;
  std::string name;       // display name (Chinese)
  std::string enName;
  std::string category;   // "danji", "flash", "web"
  std::string summary;
  std::string packageFile;  // file name below <root>/packages/
};

class TGameCatalog {
 public:
  /// The built-in catalogue; `contentBase` is the portal's own base address (scheme://host:port).
  explicit TGameCatalog(std::string contentBase);
  const std::vector<TPortalGame>& Games() const { return FGames; }
  const TPortalGame* Find(int id) const;
  /// "mvgb://" + Base64 of "id|name|address" in the ANSI code page; the address is left empty
  /// so the box asks /down.asp?id= of its own content server.
  static std::string BoxLink(const TPortalGame& game);
  /// The catalogue as JSON for the pages (with each game's box link).
  text::Json ToJson(const std::string& category) const;
  /// Makes the missing package files in `packagesDir`. False when one cannot be written.
  bool EnsurePackages(const std::string& packagesDir) const;

 private:
  std::string FContentBase;
  std::vector<TPortalGame> FGames;
};

}  // namespace mvgb::portal
