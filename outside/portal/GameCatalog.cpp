/*
 * Holds a fixed list of seven games and answers lookups by id or by package file name with a
 * linear scan, returning a pointer into its own vector or null. Package and cover paths are built
 * from the packages folder given at construction. ToJson checks both files on disk on every call,
 * so a missing package shows size 0 and a missing cover an empty address. Box links and download
 * addresses are derived from each entry on each call, not stored.
 */
#include "GameCatalog.h"

#include <sys/stat.h>

#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "text/Base64.h"

namespace mvgb::portal {

TGameCatalog::TGameCatalog(std::string contentBase, std::string packagesDir)
    : FContentBase(std::move(contentBase)), FPackagesDir(os::IncludeTrailingSeparator(packagesDir)) {
  // One package of every kind the box installs: zip, 7z and rar archives, a setup program, and
  // one whose game is a Windows program (it starts only where wine is installed).
  FGames = {
      {1001, "星际跳跃", "StarJump", "danji", "星星在夜空里乱跳，点中它就得分。zip 压缩包。", "StarJump.zip"},
      {1002, "方块农场", "BlockFarm", "danji", "点中跳出来的方块收获庄稼。7z 压缩包。", "BlockFarm.7z"},
      {1003, "迷宫探险", "MazeQuest", "danji", "在迷宫里追上乱跑的宝箱。rar 压缩包。", "MazeQuest.rar"},
      {1004, "极速赛车", "SpeedRacer", "danji", "追上飞驰的赛车。安装程序，静默安装到游戏目录。", "SpeedRacerSetup.exe"},
      {1005, "古堡骑士", "CastleKnight", "danji", "Windows 游戏：装好后需要 wine 才能运行。zip 压缩包。",
       "CastleKnight.zip", true},
      {2001, "弹弹球", "BounceBall", "flash", "一分钟就能上手的休闲小游戏。", "BounceBall.zip"},
      {3001, "三国风云", "ThreeKingdoms", "web", "在浏览器里统一天下的策略网页游戏。", "ThreeKingdoms.zip"},
  };
}

// The first entry with this id wins; an id not in the list, such as 0, gives null.
const TPortalGame* TGameCatalog::Find(int id) const {
  for (const auto& g : FGames)
    if (g.id == id) return &g;
  return nullptr;
}

// Matches the whole file name exactly, so "starjump.zip" does not find "StarJump.zip".
const TPortalGame* TGameCatalog::FindPackage(const std::string& packageFile) const {
  for (const auto& g : FGames)
    if (g.packageFile == packageFile) return &g;
  return nullptr;
}

std::string TGameCatalog::BoxLink(const TPortalGame& game) {
  // For id 1001 the payload is "1001|", the name and a final "|", leaving the third field empty.
  const std::string payload = std::to_string(game.id) + "|" + game.name + "|";
  // The text is converted to the ANSI code page before Base64, so the link's bytes depend on the
  // code page set at start-up.
  return "mvgb://" + text::Base64Encode(os::Utf8ToAnsi(payload));
}

std::string TGameCatalog::PackagePath(const TPortalGame& game) const { return FPackagesDir + game.packageFile; }

std::string TGameCatalog::CoverPath(const std::string& enName) const {
  return FPackagesDir + "covers/" + enName + ".png";
}

text::Json TGameCatalog::ToJson(const std::string& category) const {
  text::Json list = text::Json::array();
  for (const auto& g : FGames) {
    // An empty category lists every game; otherwise only exact matches count, so "flash" gives
    // just 2001.
    if (!category.empty() && g.category != category) continue;
    struct stat package{}, cover{};
    // A failed stat or anything but a regular file counts as absent.
    const bool hasPackage = stat(PackagePath(g).c_str(), &package) == 0 && S_ISREG(package.st_mode);
    const bool hasCover = stat(CoverPath(g.enName).c_str(), &cover) == 0 && S_ISREG(cover.st_mode);
    list.push_back({{"id", g.id},
                    {"name", g.name},
                    {"enName", g.enName},
                    {"category", g.category},
                    {"summary", g.summary},
                    {"link", BoxLink(g)},
                    {"download", FContentBase + "/down.asp?id=" + std::to_string(g.id)},
                    {"package", g.packageFile},
                    {"size", hasPackage ? static_cast<int64_t>(package.st_size) : int64_t{0}},
                    {"cover", hasCover ? "/covers/" + g.enName + ".png" : std::string()}});
  }
  return list;
}

}  // namespace mvgb::portal
