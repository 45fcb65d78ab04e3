#include "shell/pageapi/ApiHandler.h"

#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "channel/ReplyAreaPool.h"
#include "module/ModuleApi.h"
#include "shell/pageapi/PageApiTarget.h"

namespace mvgb::box {
namespace {

/// The request object; an empty object when the text is not one (members then read as empty).
text::Json RequestObject(const std::string& request) {
  std::optional<text::Json> parsed = text::ParseJson(request);
  if (!parsed || !parsed->is_object()) return text::Json::object();
  return std::move(*parsed);
}

/// "tabId", the kind of the tab to open: a whole number in the kind's 32-bit range, which pages
/// may also send as decimal text; 0 (a tab found by its address) when missing. nullopt for
/// anything else, which opens nothing rather than a guessed tab.
std::optional<int> ReadTabKind(const text::Json& request) {
  const auto it = request.find("tabId");
  if (it == request.end()) return 0;
  const std::optional<int64_t> kind = text::JsonToInt64(*it, /*decimalText=*/true);
  if (!kind || *kind < std::numeric_limits<int>::min() || *kind > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*kind);
}

/// "hwnd", an X11 window id (32 bits); 0 when missing or anything else, which names no window.
uint64_t ReadWindow(const text::Json& request) {
  const auto it = request.find("hwnd");
  if (it == request.end()) return 0;
  const std::optional<int64_t> window = text::JsonToInt64(*it, /*decimalText=*/false);
  if (!window || *window <= 0 || *window > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint64_t>(*window);
}

}  // namespace

TApiHandler::TApiHandler(std::string request, IPageApiTarget& target) : Request(std::move(request)), FTarget(target) {}

std::string TApiHandler::Execute() {
  text::Json reply = module::NewReply();
  module::SetError(reply, module::ERR_INVALID_API);
  return text::WriteCompact(reply);
}

std::string TApiQueryDownloadInfo::Execute() {
  text::Json reply = module::NewReply();
  try {
    text::Json rows = FTarget.BuildDownloadInfoArray();
    if (!rows.is_array()) rows = text::Json::array();
    const size_t count = rows.size();
    reply["result"] = true;
    reply["array"] = std::move(rows);
    reply["count"] = count;
  } catch (const std::exception& e) {
    reply["errMsg"] = e.what();
  }
  const std::string text = text::WriteCompact(reply);
  // The sender made the area before sending; without a name or a view nothing is written.
  if (!ShareName.empty()) channel::WriteReplyArea(ShareName, text);
  return text;
}

std::string TApiDownload::Execute() {
  text::Json reply = module::NewReply();
  try {
    const text::Json request = RequestObject(Request);
    FTarget.DownloadFromUrl(QString::fromStdString(text::JsonString(request, "url")));
    reply["result"] = true;
  } catch (...) {
    // Swallowed without a message.
  }
  return text::WriteCompact(reply);
}

std::string TApiOpenTab::Execute() {
  text::Json reply = module::NewReply();
  try {
    const text::Json request = RequestObject(Request);
    const std::optional<int> kind = ReadTabKind(request);
    if (!kind) return text::WriteCompact(reply);
    reply["result"] = FTarget.OpenTab(QString::fromStdString(text::JsonString(request, "type")), *kind,
                                      QString::fromStdString(text::JsonString(request, "url")),
                                      QString::fromStdString(text::JsonString(request, "title")));
  } catch (...) {
    // Swallowed without a message.
  }
  return text::WriteCompact(reply);
}

std::string TApiEditGame::Execute() {
  text::Json reply = module::NewReply();
  try {
    const std::optional<text::Json> record = text::ParseJson(Request);
    if (record && record->is_object()) {
      // Handed on whole, "apiName" included; the editing window takes the game's id from it and
      // edits that game's stored record.
      FTarget.ShowEditGame(QString::fromStdString(text::WriteCompact(*record)));
      reply["result"] = true;
    }
  } catch (const std::exception& e) {
    reply["errMsg"] = e.what();
  }
  return text::WriteCompact(reply);
}

std::string TApiPlayGameInfo::Execute() {
  text::Json reply = module::NewReply();
  try {
    const text::Json request = RequestObject(Request);
    reply["result"] = FTarget.OpenGameTab(ReadWindow(request), QString::fromStdString(text::JsonString(request, "title")),
                                          QString::fromStdString(text::JsonString(request, "url")), Sender);
  } catch (const std::exception& e) {
    reply["errMsg"] = e.what();
  }
  return text::WriteCompact(reply);
}

std::string TApiPlayGameEmbed::Execute() {
  text::Json reply = module::NewReply();
  try {
    reply["result"] = FTarget.AttachGameWindow(ReadWindow(RequestObject(Request)), Sender);
  } catch (const std::exception& e) {
    reply["errMsg"] = e.what();
  }
  return text::WriteCompact(reply);
}

std::string TApiDataChanged::Execute() {
  text::Json reply = module::NewReply();
  try {
    FTarget.RequestHomeRefresh();
    reply["result"] = true;
  } catch (const std::exception& e) {
    reply["errMsg"] = e.what();
  }
  return text::WriteCompact(reply);
}

}  // namespace mvgb::box
