#include "shell/tabs/TrustedOrigins.h"

#include <QDir>
#include <QFileInfo>

#include "deploy/DeploySettings.h"
#include "platform/LoopbackListener.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {
namespace {

int EffectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
}

}  // namespace

TTrustedOrigins::TTrustedOrigins(const QString& contentServer, const QString& htmlFolder)
    : FContent(contentServer) {
  const QString canonical = QFileInfo(htmlFolder).canonicalFilePath();
  if (!canonical.isEmpty()) FHtmlFolder = canonical + "/";
}

TTrustedOrigins TTrustedOrigins::FromDeployment() {
  const std::string dir = ProgramDir();
  return TTrustedOrigins(QString::fromStdString(deploy::LoadDeploySettings(dir).contentServer),
                         QString::fromStdString(dir) + "html");
}

bool TTrustedOrigins::IsLocalPage(const QUrl& url) const {
  if (!url.isValid() || url.scheme().toLower() != "file") return false;
  if (FHtmlFolder.isEmpty() || !url.host().isEmpty()) return false;
  // The real file, so that "..", links and doubled slashes cannot reach outside the folder.
  const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
  return !file.isEmpty() && file.startsWith(FHtmlFolder);
}

bool TTrustedOrigins::IsTrusted(const QUrl& url) const {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "file") return IsLocalPage(url);
  if (scheme != "http" && scheme != "https") return false;
  const int port = EffectivePort(url);
  if (!FContent.isValid() || scheme != FContent.scheme().toLower() ||
      url.host().compare(FContent.host(), Qt::CaseInsensitive) != 0 || port != EffectivePort(FContent))
    return false;
  // Any local user can listen on a free loopback port (while the portal is down, say): a server
  // there is the content server only when it is this user's. Asked for each document that would
  // get the bridge, so a server that came or went since the last one counts.
  const std::string host = url.host().toStdString();
  return !os::IsLoopbackHost(host) || os::LoopbackListenerIsOwn(host, static_cast<uint16_t>(port));
}

}  // namespace mvgb::box
