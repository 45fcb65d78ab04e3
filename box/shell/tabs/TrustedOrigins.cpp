#include "shell/tabs/TrustedOrigins.h"

#include <QDir>
#include <QFileInfo>

#include "deploy/DeploySettings.h"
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

bool TTrustedOrigins::IsTrusted(const QUrl& url) const {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "file") {
    if (FHtmlFolder.isEmpty() || !url.host().isEmpty()) return false;
    // The real file, so that "..", links and doubled slashes cannot reach outside the folder.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return !file.isEmpty() && file.startsWith(FHtmlFolder);
  }
  if (scheme != "http" && scheme != "https") return false;
  return FContent.isValid() && scheme == FContent.scheme().toLower() &&
         url.host().compare(FContent.host(), Qt::CaseInsensitive) == 0 && EffectivePort(url) == EffectivePort(FContent);
}

}  // namespace mvgb::box
