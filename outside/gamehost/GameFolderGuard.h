#pragma once
// TGameFolderGuard: what a game page may load from the local disk. The browser lets a file://
// page read any file of the user by script; a local game needs only the files of its own folder
// (scripts, pictures, sounds, levels). So a file:// request is served only for a file inside the
// game page's folder, the page itself included.
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace mvgb::gamehost {

class TGameFolderGuard : public QWebEngineUrlRequestInterceptor {
 public:
  /// `gamePage`: the game's address; when it is no local file, no file is served.
  TGameFolderGuard(const QUrl& gamePage, QObject* parent);

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  QString FFolder;  // the game page's folder, canonical, with a trailing '/'; empty: none
};

}  // namespace mvgb::gamehost
