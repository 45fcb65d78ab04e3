/*
 * Parses a request text, lower-cases its "apiName" and looks it up in a fixed table of creators;
 * the first match builds the handler, and any other name, missing ones included, gets the base
 * TApiHandler. DispatchPageRequest then sets the sender and runs Execute, dropping the reply text
 * and keeping every exception inside.
 */
#include "shell/pageapi/ApiHandlerFactory.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>

#include "text/Json.h"

namespace mvgb::box {
namespace {

using Creator = std::function<std::unique_ptr<IApiHandler>(const std::string&, IPageApiTarget&)>;

template <class T>
Creator Make() {
  return [](const std::string& request, IPageApiTarget& target) { return std::make_unique<T>(request, target); };
}

/// Request names in lower case and their classes.
const std::pair<const char*, Creator>* Table(size_t& count) {
  // Function-local static, so the table is built once on the first call; count is still written on
  // every call.
  static const std::pair<const char*, Creator> table[] = {
      {"downloadtask", Make<TApiQueryDownloadInfo>()},
      {"download", Make<TApiDownload>()},
      {"opentab", Make<TApiOpenTab>()},
      {"editgame", Make<TApiEditGame>()},
      {"playgame.info", Make<TApiPlayGameInfo>()},
      {"playgame.embed", Make<TApiPlayGameEmbed>()},
      {"dbchanged", Make<TApiDataChanged>()},
  };
  count = std::size(table);
  return table;
}

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values, e.g.
// "PlayGame.Info" becomes "playgame.info".
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::unique_ptr<IApiHandler> TApiHandlerFactory::CreateHandler(const std::string& request, IPageApiTarget& target) {
  try {
    const std::optional<text::Json> parsed = text::ParseJson(request);
    if (!parsed || !parsed->is_object()) return nullptr;
    const std::string name = Lower(text::JsonString(*parsed, "apiName"));
    std::unique_ptr<IApiHandler> handler;
    size_t count = 0;
    const auto* table = Table(count);
    // Stops at the first match, so a name listed twice would always resolve to its earlier entry.
    for (size_t i = 0; i < count && !handler; ++i)
      if (name == table[i].first) handler = table[i].second(request, target);
    if (!handler) handler = std::make_unique<TApiHandler>(request, target);
    // Set on every handler; only the "DownloadTask" handler reads it.
    handler->SetShareName(text::JsonString(*parsed, "shareName"));
    return handler;
  } catch (...) {
    // Any throw, including one from a handler's constructor, is reported like non-object text: no
    // handler.
    return nullptr;
  }
}

void DispatchPageRequest(const std::string& request, IPageApiTarget& target, int32_t sender) {
  if (request.empty()) return;
  try {
    std::unique_ptr<IApiHandler> handler = TApiHandlerFactory::CreateHandler(request, target);
    if (!handler) return;  // not a JSON object
    handler->SetSender(sender);
    // The reply text is discarded here.
    handler->Execute();
  } catch (...) {
    // Nothing leaves a window-message handler.
  }
}

}  // namespace mvgb::box
