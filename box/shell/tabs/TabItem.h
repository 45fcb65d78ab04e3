#pragma once
// TTabItem: a tab of the main window. It holds one page browser, or a hosted game's window (a
// window of another process), inside its native panel `Panel`, which fills the tab's content.
#include <QString>
#include <cstdint>

#include "shell/tabs/NxTabItem.h"

class QWebEngineView;

namespace mvgb::box {

class TTabItem : public TvgNxTabItem {
  Q_OBJECT
 public:
  /// A tab with style "NxTabItemStyle"; its content holds `Panel`, hidden while the tab is not
  /// selected.
  TTabItem(const QString& title, const QString& address, int32_t kind);
  ~TTabItem() override;  // asks the hosted game window to close

  /// 1 "我的游戏", 2 "推荐游戏", 3..6 the other navigation pages, 0 a hosted game; a page may
  /// open tabs of other kinds (0 or less: found by address).
  int32_t Kind = 0;
  /// The hosted game window (an X11 window id), 0 for none.
  uint64_t GameWindow = 0;
  /// The game host that announced GameWindow (its process id), 0 for none. Once it has ended the
  /// tab lets go of the window id, which the X server may give to another program's window.
  int32_t GameHost = 0;
  QString Address;
  /// The page browser, or null.
  QWebEngineView* Browser = nullptr;
  /// The native child window that hosts the browser or the game window.
  QWidget* Panel = nullptr;

  /// When GameWindow is a window, takes it out of the panel and asks it to close (as a window
  /// manager's close does); a window whose host has ended is no longer the tab's to close.
  void CloseGameWindow();
  /// When GameWindow is set: gives it the panel's size at (0, 0) inside its parent, mapped and
  /// raised, in order on this thread (the panel's native window is created first). A window whose
  /// host has ended is no longer the tab's to move: its id may be another program's by now.
  void SetExeSize();
  /// Puts the panel's native window (once it has one) where the panel is now. The toolkit moves a
  /// native window when its own widget moves, not when an ancestor does.
  void PlaceNativePanel();
};

}  // namespace mvgb::box
