#include "shell/tabs/PageBridge.h"

#include <map>
#include <optional>

#include "broker/BrokerClient.h"
#include "contracts/MvGameApi.h"
#include "games/GamePlayClock.h"
#include "installs/GameFolders.h"
#include "installs/ModuleFolders.h"
#include "module/ModuleApi.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "shell/MvCore.h"
#include "shell/ProductFolders.h"
#include "text/Json.h"
#include "text/Utf.h"

namespace mvgb::box {
namespace {

/// The installed game with that id, looked up in the records (the page's id is only a key).
std::optional<text::Json> FindGame(const QString& id) {
  return broker::FindItem("ExeGame", id.trimmed().toStdString());
}

QString Reply(bool ok) {
  text::Json reply = module::NewReply();
  reply["result"] = ok;
  return QString::fromStdString(text::WriteCompact(reply));
}

}  // namespace

QString TPageBridge::callApi(const QString& name, const QString& argsText) {
  return QString::fromStdString(TMvCore::CallApi(name.toStdString(), argsText.toStdString()));
}

QString TPageBridge::listGames() {
  text::Json games = broker::QueryTable("ExeGame");
  const std::map<int64_t, int64_t> played = TGamePlayClock::PlaySeconds();
  for (text::Json& game : games) {
    if (!game.is_object()) continue;
    const auto seconds = played.find(text::JsonInt(game, "id"));
    game["playSeconds"] = seconds == played.end() ? 0 : seconds->second;
  }
  return QString::fromStdString(text::WriteCompact(games));
}

QString TPageBridge::runGame(const QString& id) {
  const std::optional<text::Json> game = FindGame(id);
  return Reply(game && TGamePlayClock::Instance().Start(*game));
}

QString TPageBridge::uninstallGame(const QString& id) {
  const std::optional<text::Json> game = FindGame(id);
  if (!game) return Reply(false);
  const std::string folder = text::JsonString(*game, "gameDirectory");
  if (!folder.empty() && os::DirectoryExists(folder)) {
    // A record can name any folder: one that is no installed game's folder is refused here, so
    // the page learns it, and the record stays (the module's Uninstall refuses it as well).
    const std::string games = installs::ConfiguredGamesFolder(ProgramDir());
    if (installs::RemovableGameFolder(folder, games, ProductDataDir()).empty()) return Reply(false);
    // The installer module stays loaded once bound, as every module binding does.
    static os::Library installer(ProgramDir() + os::LibraryFileName("MvGame"));
    auto uninstall = installer.Function<UninstallFn>("Uninstall");
    if (!uninstall) return Reply(false);
    const std::u16string path = text::Utf8ToUtf16(folder);
    uninstall(path.c_str());
    // The module answers nothing: a folder still there was not removed (a file in use, no right
    // to remove it). The record stays so the user can try again, and the page learns it.
    if (os::DirectoryExists(folder)) return Reply(false);
  }
  broker::DeleteItem("ExeGame", text::JsonInt(*game, "id"));
  TGamePlayClock::Forget(text::JsonInt(*game, "id"));
  broker::DbChanged();
  return Reply(true);
}

}  // namespace mvgb::box
