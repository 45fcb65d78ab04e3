#pragma once
// The parts of the box that live inside the main window but are built on their own: the browser
// tabs and the page requests (box/shell), the download lists (box/downloads), the account area
// (box/accounts), and the options and game windows (box/games). The main window owns one object
// per part and calls it at the steps of its life where that part has work; a part that is not
// installed leaves the main window doing only its own share.
//
// Each part gets the main window in Attach (during the creation step) and reaches its controls
// through the main window's fields (`DownloadListBox`, `TxtDownloadInfo`, `TimerGetUserData`, ...).
#include <QString>
#include <cstdint>
#include <vector>

class QWidget;

namespace mvgb::box {

class TMainForm;
class IDownloadsPart;

class TMainFormPart {
 public:
  virtual ~TMainFormPart() = default;
  /// Called once in the creation step, at the point where the part has its work.
  virtual void Attach(TMainForm& form) = 0;
};

/// Browser tabs: the tab control in the web layer and the tab operations.
class ITabsPart : public TMainFormPart {
 public:
  /// The tab control `GameTabControl`; the main window places it in the centre area and owns it
  /// from then on (it is deleted with the window, after the part's CloseGameWindows).
  virtual QWidget* TabControl() = 0;
  /// Opens or selects a tab, or starts the game host for a browser game; false when no tab was
  /// opened or selected and no host started.
  virtual bool OpenTab(const QString& type, int kind, const QString& address, const QString& title) = 0;
  /// "PlayGame.Info": a new tab of kind 0 for a hosted game's window (X11 window id), not yet
  /// taken in.
  virtual bool OpenGameTab(uint64_t window, const QString& title, const QString& address, int32_t host) {
    (void)window, (void)title, (void)address, (void)host;
    return false;
  }
  /// "PlayGame.Embed": the tab that holds the window takes it into its panel; none: nothing.
  virtual bool AttachGameWindow(uint64_t window, int32_t host) {
    (void)window, (void)host;
    return false;
  }
  /// The first show: make the tab control apply its style.
  virtual void ApplyStyle() {}
  /// The main window was resized: fit every tab's embedded game window.
  virtual void FitGameWindows() {}
  /// The main window is destroyed: ask every embedded game window to close.
  virtual void CloseGameWindows() {}
  /// WM_REFRESH_HOME: run "init()" in the home browser when it exists.
  virtual void RefreshHome() {}
};

/// Page requests of other processes (WM_COPYDATA).
class IPageApiPart : public TMainFormPart {
 public:
  /// `sender`: the sending process id, as the channel saw it.
  virtual void HandleCopyData(int64_t dwData, const std::vector<uint8_t>& bytes, int32_t sender) = 0;
};

/// The box link scheme: registered at every start (in Attach).
class ILinkPart : public TMainFormPart {
 public:
  /// A link handed to the main window: a box link goes on to the download list's
  /// DownloadFromUrl (`downloads`, null when the box has none); anything else stops here.
  virtual void HandleLink(const QString& url, IDownloadsPart* downloads) = 0;
};

/// Download lists, the status-bar summary and the speed mode.
class IDownloadsPart : public TMainFormPart {
 public:
  virtual void DownloadFromUrl(const QString& url) = 0;
  /// Stops every download (the main window closes afterwards).
  virtual void StopAllDownloads() = 0;
  /// The first show: the seed file of pending links, then RefreshDownloadInfo.
  virtual void FirstShow() {}
  virtual void DownloadsChanged() {}   // WM_DOWNLOADS_CHANGED
  virtual void DownloadedChanged() {}  // WM_DOWNLOADED_CHANGED
  /// A speed-mode entry of the speed pop-up was chosen (1, 3, 0 or 100).
  virtual void SpeedModeChosen(int mode) { (void)mode; }
  /// The options window closed with OK: apply the stored speed mode.
  virtual void OptionsApplied() {}
  /// The main window is destroyed: shut the download engine down.
  virtual void ShutDown() {}
};

/// The account area and the login session.
class IAccountPart : public TMainFormPart {
 public:
  /// The first show: automatic or guest login.
  virtual void FirstShow() {}
  virtual void LoginStarted() {}  // WM_LOGIN_BEGIN
  virtual void LoginEnded() {}    // WM_LOGIN_END
};

/// The options window and the game editing window.
class IGamesPart : public TMainFormPart {
 public:
  /// Shows the options window modally over the main window; true when it closed with OK.
  virtual bool ShowOptions() = 0;
  /// WM_EDIT_GAME: shows the game editing window when it is not showing.
  virtual void EditGame() {}
  /// Keeps the record text of the game the editing window shows next; false (nothing kept) while
  /// the window is open.
  virtual bool SetEditGameRecord(const QString& recordText) {
    (void)recordText;
    return false;
  }
};

}  // namespace mvgb::box
