#pragma once
// TBoxWebPage: the page of every browser of the box. It gives the page bridge ("mvbox") to
// trusted pages only: at each main-frame navigation (redirects included) the page's web channel is
// switched on or off by the destination's origin, so an untrusted page has no channel transport at
// all. The channel lives in a script world of its own (BridgeScript.h): the bridge script connects
// it there at document creation and gives the page window.mvbox, then raises the document event
// "mvboxready". Failed navigations are reported by NavigateError and never show the engine's own
// error page.
#include <QWebEnginePage>

#include "shell/tabs/TrustedOrigins.h"

class QWebChannel;
class QWebEngineView;

namespace mvgb::box {

class TBoxWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  /// The page's own bridge is published as "mvbox" to trusted documents.
  explicit TBoxWebPage(TTrustedOrigins origins, QObject* parent = nullptr);

  /// Loads an address with the channel already switched for its origin.
  void Navigate(const QUrl& url);
  /// True while the current document may use the bridge.
  bool BridgeEnabled() const { return webChannel() != nullptr; }

 signals:
  /// A navigation failed (the engine's error page is not shown).
  void NavigateError(const QUrl& url, int errorCode);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  void SwitchChannelFor(const QUrl& url);

  TTrustedOrigins FOrigins;
  QWebChannel* FChannel;
};

/// Loads an address in a browser; a box page switches its channel for the address first.
void NavigateBrowser(QWebEngineView* browser, const QUrl& url);
/// Navigates the browser to a skin page: "res://" + the skin file's full path + "/" + page.
void ShowResourcePage(QWebEngineView* browser, const QString& page);

}  // namespace mvgb::box
