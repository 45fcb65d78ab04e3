#pragma once
// TPlayGameWindow: the game host's one window, a browser showing the game page. Once the X server
// has the window it announces it to the running box ("PlayGame.Info", then "PlayGame.Embed"),
// which takes it into a tab; the window's close (its own, or the box's close request) ends the
// host.
#include <QString>
#include <QWebEngineView>

namespace mvgb::gamehost {

class TPlayGameWindow : public QWebEngineView {
  Q_OBJECT
 public:
  TPlayGameWindow(const QString& title, const QString& url);
  /// Shows the window, loads the game page and announces the window to the box. False when no
  /// box is running (the game then stays in its own window).
  bool ShowAndAnnounce();

 private:
  QString FTitle;
  QString FUrl;
};

}  // namespace mvgb::gamehost
