#pragma once
// TFileAccessGuard: what a page may load from the local disk. The browser lets a file:// page read
// any file of the user by script; the box's own local pages need their folder's files (scripts,
// styles, pictures, data), and the installed games' icons, which lie in the game folders. So a
// file:// request other than a tab's own navigation is served only to a local page: from the local
// pages' folder, or a picture from anywhere (a picture shown is not a file read by the page).
#include <QWebEngineUrlRequestInterceptor>

#include "shell/tabs/TrustedOrigins.h"

namespace mvgb::box {

class TFileAccessGuard : public QWebEngineUrlRequestInterceptor {
 public:
  TFileAccessGuard(TTrustedOrigins origins, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), FOrigins(std::move(origins)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  TTrustedOrigins FOrigins;
};

}  // namespace mvgb::box
