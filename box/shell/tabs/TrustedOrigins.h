#pragma once
// Which pages get the page bridge: those of the content server's origin (scheme, host and port
// of Deploy.ini's "Content") and the local pages in the program folder's "html" folder. A content
// server on a loopback address counts only while the socket listening there is this user's.
#include <QString>
#include <QUrl>

namespace mvgb::box {

class TTrustedOrigins {
 public:
  /// `contentServer`: the content server's address; `htmlFolder`: the local pages' folder.
  TTrustedOrigins(const QString& contentServer, const QString& htmlFolder);
  /// The box's own rule: Deploy.ini's content server and ProgramDir() + "html".
  static TTrustedOrigins FromDeployment();

  bool IsTrusted(const QUrl& url) const;
  /// True for a file:// address whose real file lies in the local pages' folder.
  bool IsLocalPage(const QUrl& url) const;

 private:
  QUrl FContent;
  QString FHtmlFolder;  // canonical, with a trailing "/"
};

}  // namespace mvgb::box
