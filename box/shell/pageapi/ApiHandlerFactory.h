#pragma once
// TApiHandlerFactory: maps a request's "apiName" (without regard to case) to its handler class;
// DispatchPageRequest runs one request through it. Neither needs the main window.
#include <memory>
#include <string>

#include "shell/pageapi/ApiHandler.h"

namespace mvgb::box {

class TApiHandlerFactory {
 public:
  TApiHandlerFactory() = delete;
  /// The handler of a request text (UTF-8 JSON) with its ShareName set from "shareName"; the
  /// base TApiHandler for unknown or missing names; null when the text is not a JSON object.
  static std::unique_ptr<IApiHandler> CreateHandler(const std::string& request, IPageApiTarget& target);
};

/// Handles one request text: the handler CreateHandler picks, executed (only "DownloadTask"
/// delivers its reply, through the reply area). Every failure stays inside.
/// `sender` is the sending process id, which the handlers that act for a game host check.
void DispatchPageRequest(const std::string& request, IPageApiTarget& target, int32_t sender);

}  // namespace mvgb::box
