#include "GameCatalog.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "text/Base64.h"

namespace mvgb::portal {

TGameCatalog::TGameCatalog(std::string contentBase) : FContentBase(std::move(contentBase)) {
  FGames = {
      {1001, "星际跳跃", "StarJump", "danji", "在群星之间跳跃，收集能量晶石。", "StarJump.zip"},
      {1002, "方块农场", "BlockFarm", "danji", "种田、养鸡、建造你自己的方块农场。", "BlockFarm.zip"},
      {1003, "迷宫探险", "MazeQuest", "danji", "走出一百层迷宫的经典冒险。", "MazeQuest.zip"},
      {2001, "弹弹球", "BounceBall", "flash", "一分钟就能上手的休闲小游戏。", "BounceBall.zip"},
      {3001, "三国风云", "ThreeKingdoms", "web", "在浏览器里统一天下的策略网页游戏。", "ThreeKingdoms.zip"},
  };
}

const TPortalGame* TGameCatalog::Find(int id) const {
  for (const auto& g : FGames)
    if (g.id == id) return &g;
  return nullptr;
}

std::string TGameCatalog::BoxLink(const TPortalGame& game) {
  const std::string payload = std::to_string(game.id) + "|" + game.name + "|";
  return "mvgb://" + text::Base64Encode(os::Utf8ToAnsi(payload));
}

text::Json TGameCatalog::ToJson(const std::string& category) const {
  text::Json list = text::Json::array();
  for (const auto& g : FGames) {
    if (!category.empty() && g.category != category) continue;
    list.push_back({{"id", g.id},
                    {"name", g.name},
                    {"enName", g.enName},
                    {"category", g.category},
                    {"summary", g.summary},
                    {"link", BoxLink(g)},
                    {"download", FContentBase + "/down.asp?id=" + std::to_string(g.id)}});
  }
  return list;
}

namespace {
// A small playable "game": a shell script that shows a message, described by RunGame.ini
// (GBK, as packages made on Chinese systems are).
bool WritePackage(const std::string& path, const TPortalGame& game) {
  archive* a = archive_write_new();
  if (!a) return false;
  bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK && archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  auto add = [&](const std::string& name, const std::string& data, int mode) {
    if (!ok) return;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, mode);
    archive_entry_set_mtime(e, std::time(nullptr), 0);
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
    archive_entry_free(e);
  };
  const std::string ini = "[setup]\r\nSoftId=" + std::to_string(game.id) + "\r\nAppTitle=" + game.name +
                          "\r\nEname=" + game.enName + "\r\nStarEndPath=\r\nAppName=bin\\" + game.enName +
                          ".sh\r\nAppProgramArg=--welcome\r\nRUNCommand=\r\n";
  add(game.enName + "/RunGame.ini", os::Utf8ToAnsi(ini), 0644);
  add(game.enName + "/bin/" + game.enName + ".sh",
      "#!/bin/sh\n# " + game.enName + "\nmsg=\"" + game.name + " 已启动。\"\n"
      "if command -v xmessage >/dev/null 2>&1; then xmessage -center \"$msg\"; else echo \"$msg\"; fi\n",
      0755);
  add(game.enName + "/readme.txt", game.summary + "\n", 0644);
  if (archive_write_close(a) != ARCHIVE_OK) ok = false;
  archive_write_free(a);
  return ok;
}
}  // namespace

bool TGameCatalog::EnsurePackages(const std::string& packagesDir) const {
  if (!os::ForceDirectories(packagesDir, 0755)) return false;
  bool ok = true;
  for (const auto& g : FGames) {
    const std::string path = os::IncludeTrailingSeparator(packagesDir) + g.packageFile;
    if (os::FileExists(path)) continue;
    const std::string temp = path + ".part";
    if (WritePackage(temp, g) && std::rename(temp.c_str(), path.c_str()) == 0) continue;
    std::remove(temp.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace mvgb::portal
