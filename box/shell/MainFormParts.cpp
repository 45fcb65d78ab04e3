#include "accounts/AccountPart.h"
#include "downloads/DownloadsPart.h"
#include "links/LinkPart.h"
#include "options/OptionsPart.h"
#include "shell/MainForm.h"
#include "shell/pageapi/PageApi.h"
#include "shell/tabs/BrowserTabs.h"

namespace mvgb::box {

// Each part of the box that has been built adds its object here.
TMainFormParts CreateMainFormParts() {
  TMainFormParts parts;
  parts.Tabs = std::make_unique<TBrowserTabs>();
  parts.PageApi = std::make_unique<TPageApi>();
  parts.Link = std::make_unique<TLinkPart>();
  parts.Downloads = std::make_unique<TDownloadsPart>();
  parts.Games = std::make_unique<TOptionsPart>();
  parts.Account = std::make_unique<TAccountPart>();
  return parts;
}

}  // namespace mvgb::box
