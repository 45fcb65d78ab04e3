#pragma once
// The box's handlers of page requests: one object per request, created by TApiHandlerFactory
// from the request text and released after Execute.
#include <cstdint>
#include <string>

namespace mvgb::box {

class IPageApiTarget;

class IApiHandler {
 public:
  virtual ~IApiHandler() = default;
  virtual std::string GetShareName() const = 0;
  virtual void SetShareName(const std::string& name) = 0;
  /// The process that sent the request (the channel's peer).
  virtual void SetSender(int32_t sender) = 0;
  /// Does the request's work; the reply text (JSON). Only "DownloadTask" delivers its reply.
  virtual std::string Execute() = 0;
};

/// The base handler, also the handler of unknown names: replies "result" false, "errCode" 201,
/// "errMsg" "无效的API" and does nothing.
class TApiHandler : public IApiHandler {
 public:
  TApiHandler(std::string request, IPageApiTarget& target);
  std::string GetShareName() const override { return ShareName; }
  void SetShareName(const std::string& name) override { ShareName = name; }
  void SetSender(int32_t sender) override { Sender = sender; }
  std::string Execute() override;

  /// The whole request text (UTF-8 JSON).
  const std::string Request;
  std::string ShareName;
  /// The sending process id; 0 when unknown.
  int32_t Sender = 0;

 protected:
  IPageApiTarget& FTarget;
};

/// "DownloadTask": the rows of both download lists, written into the sender's reply area.
class TApiQueryDownloadInfo : public TApiHandler {
 public:
  using TApiHandler::TApiHandler;
  std::string Execute() override;
};

/// "Download": "url", a box link, goes to DownloadFromUrl.
class TApiDownload : public TApiHandler {
 public:
  using TApiHandler::TApiHandler;
  std::string Execute() override;
};

/// "OpenTab": "title", "url", "type", "tabId" (the kind).
class TApiOpenTab : public TApiHandler {
 public:
  using TApiHandler::TApiHandler;
  std::string Execute() override;
};

/// "EditGame": the whole request object (the game record) goes to ShowEditGame.
class TApiEditGame : public TApiHandler {
 public:
  using TApiHandler::TApiHandler;
  std::string Execute() override;
};

/// "PlayGame.Info": "hwnd" (the game host's X11 window id), "title", "url": a new game tab; only
/// a running host the box started, for its own window, gets one ("result" false otherwise).
class TApiPlayGameInfo : public TApiHandler {
 public:
  using TApiHandler::TApiHandler;
  std::string Execute() override;
};

/// "PlayGame.Embed": "hwnd"; the game tab holding that window, announced by the same sender,
/// takes it in.
class TApiPlayGameEmbed : public TApiHandler {
 public:
  using TApiHandler::TApiHandler;
  std::string Execute() override;
};

/// "DbChanged": the home page reloads its lists (WM_REFRESH_HOME).
class TApiDataChanged : public TApiHandler {
 public:
  using TApiHandler::TApiHandler;
  std::string Execute() override;
};

}  // namespace mvgb::box
