#include "shell/tabs/PageBridge.h"

#include <optional>

#include "contracts/MvGameApi.h"
#include "module/ModuleApi.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "shell/Broker.h"
#include "shell/MvCore.h"
#include "shell/ProductFolders.h"
#include "text/Json.h"
#include "text/Utf.h"

namespace mvgb::box {
namespace {

/// The installed-game records, through the broker; empty when it cannot answer.
text::Json InstalledGames() {
  const std::optional<std::string> reply = TBroker::TryCall("Database.QueryTable", "ExeGame");
  if (!reply) return text::Json::array();
  const std::optional<text::Json> parsed = text::ParseJson(*reply);
  if (!parsed || !parsed->is_object() || !text::JsonBool(*parsed, "result")) return text::Json::array();
  const auto ret = parsed->find("ret");
  if (ret == parsed->end() || !ret->is_object()) return text::Json::array();
  const auto array = ret->find("array");
  return array != ret->end() && array->is_array() ? *array : text::Json::array();
}

std::string IdText(const text::Json& record) {
  const auto id = record.find("id");
  if (id == record.end()) return {};
  if (id->is_string()) return id->get<std::string>();
  if (id->is_number_integer()) return std::to_string(id->get<int64_t>());
  return {};
}

std::optional<text::Json> FindGame(const QString& id) {
  const std::string wanted = id.trimmed().toStdString();
  if (wanted.empty()) return std::nullopt;
  for (const text::Json& record : InstalledGames())
    if (record.is_object() && IdText(record) == wanted) return record;
  return std::nullopt;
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

QString TPageBridge::listGames() { return QString::fromStdString(text::WriteCompact(InstalledGames())); }

QString TPageBridge::runGame(const QString& id) {
  std::optional<text::Json> game = FindGame(id);
  if (!game) return Reply(false);
  text::Json request = *game;
  request["verb"] = "open";
  request["file"] = text::JsonString(*game, "fullFileName");
  return Reply(TBroker::TryCall("System.ShellExecute", text::WriteCompact(request)).has_value());
}

QString TPageBridge::uninstallGame(const QString& id) {
  std::optional<text::Json> game = FindGame(id);
  if (!game) return Reply(false);
  const std::string folder = text::JsonString(*game, "gameDirectory");
  if (!folder.empty()) {
    // The installer module stays loaded once bound, as every module binding does.
    static os::Library installer(ProgramDir() + os::LibraryFileName("MvGame"));
    auto uninstall = installer.Function<UninstallFn>("Uninstall");
    if (!uninstall) return Reply(false);
    const std::u16string path = text::Utf8ToUtf16(folder);
    uninstall(path.c_str());
  }
  text::Json key = {{"type", "ExeGame"}, {"id", (*game)["id"]}};
  TBroker::TryCall("Database.DeleteItem", text::WriteCompact(key));
  TBroker::TryCall("App.DbChanged", "");
  return Reply(true);
}

}  // namespace mvgb::box
