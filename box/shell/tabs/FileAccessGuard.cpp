#include "shell/tabs/FileAccessGuard.h"

namespace mvgb::box {

void TFileAccessGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (info.requestUrl().scheme().compare("file", Qt::CaseInsensitive) != 0) return;
  // The tab's own document: the box opens local addresses, the local home page among them.
  if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
  const bool picture = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage;
  const bool allowed = FOrigins.IsLocalPage(info.firstPartyUrl()) && (picture || FOrigins.IsLocalPage(info.requestUrl()));
  if (!allowed) info.block(true);
}

}  // namespace mvgb::box
