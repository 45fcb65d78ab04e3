#include "GameFolderGuard.h"

#include <QFileInfo>

namespace mvgb::gamehost {

TGameFolderGuard::TGameFolderGuard(const QUrl& gamePage, QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {
  if (!gamePage.isLocalFile()) return;
  const QString folder = QFileInfo(gamePage.toLocalFile()).canonicalPath();
  // The trailing '/' keeps "/games/ab/x" from matching the folder "/games/a". canonicalPath is
  // empty for a missing page, and then every file request is blocked.
  if (!folder.isEmpty()) FFolder = folder.endsWith('/') ? folder : folder + '/';
}

void TGameFolderGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl& url = info.requestUrl();
  if (url.scheme().compare("file", Qt::CaseInsensitive) != 0) return;
  // Links and ".." are resolved first: a link inside the folder may point anywhere.
  const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
  if (FFolder.isEmpty() || file.isEmpty() || !file.startsWith(FFolder)) info.block(true);
}

}  // namespace mvgb::gamehost
