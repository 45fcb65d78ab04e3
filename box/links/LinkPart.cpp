/*
 * Registers the link scheme on attach and checks each incoming link, then passes the original text
 * (not the parsed fields) to the download list.
 */
#include "links/LinkPart.h"

#include "links/BoxUrlProtocal.h"
#include "platform/Debug.h"

namespace mvgb::box {

void TLinkPart::Attach(TMainForm&) { TBoxUrlProtocal::RegisterProtocol(); }

void TLinkPart::HandleLink(const QString& url, IDownloadsPart* downloads) {
  TBoxUrlInfo info;
  if (!TBoxUrlProtocal::Parse(url, info)) {
    os::OutputDebugString("DownloadFromUrl: not a box link");
    return;
  }
  os::OutputDebugString(QStringLiteral("%1|%2|%3").arg(info.Id).arg(info.Name, info.Url).toStdString());
  // Without a download list the link is logged and goes no further.
  if (downloads)
    downloads->DownloadFromUrl(url);
  else
    os::OutputDebugString("DownloadFromUrl: no download list in this box; the link is not started");
}

}  // namespace mvgb::box
