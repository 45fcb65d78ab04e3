#pragma once
// The world of the end-to-end road: a private copy of the program folder, the real portal on a
// run-time port serving the build's demo packages, settings that put games and downloads into the
// private world (installing automatically, with the tip), and the real box started as a program
// with its browser's remote debugging on a run-time port. Everything a test does to the box goes
// through the desktop (X11 clicks on its controls) or through the pages it shows.
#include <memory>
#include <optional>
#include <string>

#include "Desktop.h"
#include "DevToolsClient.h"
#include "PortalProcess.h"
#include "platform/Process.h"
#include "text/Json.h"

namespace mvgb::test {

class TRoadWorld {
 public:
  TRoadWorld();
  ~TRoadWorld();
  /// Empty when the world is ready; otherwise what is missing.
  const std::string& Problem() const { return FProblem; }

  const std::string& ProgramCopy() const { return FCopy; }
  const std::string& GamesFolder() const { return FGames; }
  std::string PortalUrl() const { return FPortal->BaseUrl(); }
  std::string PackagesFolder() const { return FCopy + "portal/packages/"; }
  const TDevTools& Pages() const { return FDevTools; }

  /// Starts the box and waits for its main window.
  bool StartBox();
  /// Ends the box the orderly way (SIGTERM, as a logout does) and waits for its end.
  bool StopBox();
  pid_t BoxPid() const { return FBox ? FBox->Pid() : -1; }
  /// The box's main window now (it may be made anew when a page switches it to OpenGL).
  std::optional<std::string> MainWindow() const;

  /// A click on the navigation bar's button `index` (1 我的游戏 … 7 下载管理).
  bool ClickNav(int index);
  /// A click on the 下载完成 list button of the download manager.
  bool ClickDownloadedList();
  /// Waits for a page whose address contains `urlPart`, and for `selector` in it.
  std::optional<TDevToolsPage> WaitForElement(const std::string& urlPart, const std::string& selector,
                                              int timeoutMs = 30000);
  /// Clicks the element the page's script finds with `selector` (as a click of the user).
  bool ClickElement(const TDevToolsPage& page, const std::string& selector);
  /// The text the page shows.
  std::string PageText(const TDevToolsPage& page);

  /// The box's records of a table, read through the broker.
  text::Json Records(const std::string& table) const;

 private:
  std::string FProblem;
  std::string FCopy, FGames, FDownloads;
  std::unique_ptr<PortalProcess> FPortal;
  TDevTools FDevTools{0};
  std::optional<os::Process> FBox;
};

/// A string as a JavaScript string literal.
std::string JsString(const std::string& text);

}  // namespace mvgb::test
