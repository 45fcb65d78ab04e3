#include "shell/pageapi/ApiHandler.h"

#include <exception>

#include "channel/ReplyAreaPool.h"
#include "module/ModuleApi.h"
#include "shell/pageapi/PageApiTarget.h"

namespace mvgb::box {
namespace {

/// The request object; an empty object when the text is not one (members then read as empty).
text::Json RequestObject(const std::string& request) {
  std::optional<text::Json> parsed = text::ParseJson(request);
  if (!parsed || !parsed->is_object()) return text::Json::object();
  return *parsed;
}

/// A whole number member; pages may also send it as decimal text. 0 when missing or unreadable.
int ReadInt(const text::Json& object, const char* name) {
  const auto it = object.find(name);
  if (it != object.end() && it->is_string()) {
    try {
      return std::stoi(it->get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return static_cast<int>(text::JsonInt(object, name));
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

std::string TApiOpenTab::Execute() {
  text::Json reply = module::NewReply();
  try {
    const text::Json request = RequestObject(Request);
    FTarget.OpenTab(QString::fromStdString(text::JsonString(request, "type")),
                    ReadInt(request, "tabId"),
                    QString::fromStdString(text::JsonString(request, "url")),
                    QString::fromStdString(text::JsonString(request, "title")));
    reply["result"] = true;
  } catch (...) {
    // Swallowed without a message.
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
