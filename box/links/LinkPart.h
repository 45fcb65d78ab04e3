#pragma once
// The main window's link part: registers the "mvgb" scheme at every start and reads the links
// handed to the main window (page requests, the url switch, a bare link argument) before the
// download list gets them.
#include "shell/MainFormParts.h"

namespace mvgb::box {

class TLinkPart : public ILinkPart {
 public:
  void Attach(TMainForm& form) override;
  void HandleLink(const QString& url, IDownloadsPart* downloads) override;
};

}  // namespace mvgb::box
