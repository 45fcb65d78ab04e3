#pragma once
// TBrowserTabs: the main window's browser tabs. It owns the tab control `GameTabControl` and
// carries out the main window's tab operations: OpenTab (a tab found by kind, or by address for
// kinds of 0 or less, else a new one), NewTab, CloseTab, ConfigureBrowser, the navigation-error
// fallbacks (WBNavigateError), the home browser and its refresh hook.
#include <QPointer>
#include <QString>
#include <QWebEngineView>
#include <functional>

#include "shell/MainFormParts.h"
#include "shell/tabs/NxTabControl.h"

class QUrl;

namespace mvgb::box {

class TMainForm;
class TTabItem;

class TBrowserTabs : public ITabsPart {
 public:
  /// Starts the game host for a browser game (title, address); false when it cannot.
  using GameHostStarter = std::function<bool(const QString& title, const QString& address)>;

  TBrowserTabs();
  ~TBrowserTabs() override;

  // ITabsPart.
  void Attach(TMainForm& form) override;
  QWidget* TabControl() override;
  bool OpenTab(const QString& type, int kind, const QString& address, const QString& title) override;
  bool OpenGameTab(uint64_t window, const QString& title, const QString& address, int32_t host) override;
  bool AttachGameWindow(uint64_t window, int32_t host) override;
  void ApplyStyle() override;
  void FitGameWindows() override;
  void CloseGameWindows() override;
  void RefreshHome() override;

  /// OpenGameTab: the new tab, or the one that holds the window already (selected); null for the
  /// window id 0, which names no window, and when `host` is not a running game host this box
  /// started or the window is not that host's own (_NET_WM_PID) or is one of the box's windows.
  TTabItem* OpenGameTabItem(uint64_t window, const QString& title, const QString& address, int32_t host);
  /// OpenTab: the tab it selected or made, or null (a browser game went to the game host).
  /// `hostStarted`, when given, tells whether a game's host was started.
  TTabItem* OpenTabItem(const QString& type, int kind, const QString& address, const QString& title,
                        bool* hostStarted = nullptr);
  /// A new tab without browser, appended as the last tab (also for hosted games).
  TTabItem* NewTab(const QString& title, const QString& address, int kind);
  /// The close button of a tab: kinds 1 and 2 stay; the last tab stays; a neighbour is selected.
  void CloseTab(TTabItem* tab);
  /// No context menu, no scroll bars, no border; navigation errors go to WBNavigateError.
  void ConfigureBrowser(QWebEngineView* browser);
  /// A navigation failed: the home browser shows the local "我的游戏" page, any other browser the
  /// skin's "lostconnect.html" (given the failed address, which its button opens again); when that
  /// fallback itself fails, nothing more is tried.
  void WBNavigateError(QWebEngineView* browser, const QUrl& url);

  TvgNxTabControl* Control() const { return FControl; }
  /// The browser of the tab of kind 1, once that tab exists.
  QWebEngineView* HomeBrowser() const { return FHomeBrowser; }
  /// The tab that holds a browser, or null.
  TTabItem* TabOf(const QWebEngineView* browser) const;
  /// The local home page: the program folder + "html/index/my/index.html".
  static QString LocalHomePage();
  /// The browser-game branch of OpenTab: StartGameHost unless a test sets another.
  void SetGameHostStarter(GameHostStarter starter) { FStartGameHost = std::move(starter); }

 private:
  void Navigate(QWebEngineView* browser, const QString& address);

  QPointer<TvgNxTabControl> FControl;
  QPointer<QWebEngineView> FHomeBrowser;
  TMainForm* FForm = nullptr;
  GameHostStarter FStartGameHost;
};

}  // namespace mvgb::box
