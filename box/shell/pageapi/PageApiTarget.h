#pragma once
// What the page requests of other processes ask the main window to do. The main window's page
// API part implements it; tests may implement it to watch the handlers.
#include <QString>
#include <cstdint>

#include "text/Json.h"

namespace mvgb::box {

class IPageApiTarget {
 public:
  virtual ~IPageApiTarget() = default;
  /// OpenTab of the browser tabs; false when nothing was opened or started.
  virtual bool OpenTab(const QString& type, int kind, const QString& address, const QString& title) = 0;
  /// "PlayGame.Info" from process `host`: a new tab of kind 0 holding the game window (X11 window
  /// id); false when nothing was opened or selected (not a game host's own window).
  virtual bool OpenGameTab(uint64_t window, const QString& title, const QString& address, int32_t host) = 0;
  /// "PlayGame.Embed" from process `host`: the tab holding the window it announced takes it in;
  /// false when none holds it.
  virtual bool AttachGameWindow(uint64_t window, int32_t host) = 0;
  /// One object per download row ("id", "state", "fileSize", "recvSize", "percent", "speed"),
  /// then one per completed row ("id", "state" 11), in list order.
  virtual text::Json BuildDownloadInfoArray() = 0;
  /// DownloadFromUrl of the main window with a box link.
  virtual void DownloadFromUrl(const QString& url) = 0;
  /// ShowEditGame: keeps the record text for the game editing window and posts WM_EDIT_GAME
  /// (the window shows after the current request returns).
  virtual void ShowEditGame(const QString& recordText) = 0;
  /// Posts WM_REFRESH_HOME to the main window (handled after the current request returns).
  virtual void RequestHomeRefresh() = 0;
};

/// Implemented by the downloads part: the rows of its two lists for "DownloadTask".
class IDownloadInfoSource {
 public:
  virtual ~IDownloadInfoSource() = default;
  virtual text::Json DownloadInfoArray() = 0;
};

}  // namespace mvgb::box
