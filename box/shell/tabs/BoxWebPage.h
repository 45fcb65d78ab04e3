#pragma once
// TBoxWebPage: the page of every browser of the box. Its web channel, set once and never switched,
// lives in a script world of its own (BridgeScript.h) that the page's scripts cannot reach; the
// bridge script there gives window.mvbox to trusted documents only, deciding by the document's own
// address, so a navigation that is started, stopped or replaced never moves the bridge to another
// document. Local files reach its documents only as FileAccessGuard.h allows. Failed navigations
// are reported by NavigateError and never show the engine's own error page. The skin's pages
// (res:) are local: the engine lets none of them open a network address itself, so what such a
// page asks to open (the error page's button reopening the failed address) the page opens on its
// behalf.
#include <QWebEnginePage>

#include "shell/tabs/TrustedOrigins.h"

class QWebEngineView;

namespace mvgb::box {

class TBoxWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  /// The page's own bridge is published as "mvbox" to the documents `origins` trusts.
  explicit TBoxWebPage(TTrustedOrigins origins, QObject* parent = nullptr);

 signals:
  /// A navigation failed (the engine's error page is not shown).
  void NavigateError(const QUrl& url, int errorCode);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  /// A page's confirm() asks in the box's own message window (是 / 否), over the page's browser.
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
};

/// Navigates the browser to a skin page: "res://" + the skin file's full path + "/" + page, with
/// `query` (already encoded) after a "?" when it is not empty.
void ShowResourcePage(QWebEngineView* browser, const QString& page, const QString& query = {});

}  // namespace mvgb::box
