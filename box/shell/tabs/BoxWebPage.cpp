#include "shell/tabs/BoxWebPage.h"

#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "shell/MessageBoxForm.h"
#include "shell/Resource.h"
#include "shell/tabs/BridgeGate.h"
#include "shell/tabs/BridgeScript.h"
#include "shell/tabs/FileAccessGuard.h"
#include "shell/tabs/PageBridge.h"
#include "shell/tabs/ResSchemeHandler.h"

namespace mvgb::box {
namespace {

constexpr int kErrAborted = -3;  // a navigation replaced by another one: not a failure

}  // namespace

TBoxWebPage::TBoxWebPage(TTrustedOrigins origins, QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent) {
  TResSchemeHandler::InstallOn(profile());
  // One bridge per page: whatever a page does to its bridge stays with that page. The channel is
  // set once, before the first load, and never switched while navigations come and go: every
  // document's bridge script asks the gate itself.
  auto* channel = new QWebChannel(this);
  channel->registerObject("mvbox", new TPageBridge(this));
  channel->registerObject("mvboxgate", new TBridgeGate(origins, this));
  setWebChannel(channel, kBridgeWorld);
  settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  // Local files reach a page only through the guard, and a file:// page keeps the usual
  // cross-origin rules for everything else.
  setUrlRequestInterceptor(new TFileAccessGuard(std::move(origins), this));
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  QWebEngineScript bootstrap;
  bootstrap.setName("mvbox");
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(kBridgeWorld);
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(BridgeScript());
  scripts().insert(bootstrap);
  connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != kErrAborted)
      emit NavigateError(info.url(), info.errorCode());
  });
}

bool TBoxWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const QString from = this->url().scheme();
  const QString to = url.scheme().toLower();
  const bool askedBySkinPage = isMainFrame && from == "res" && type != NavigationTypeTyped &&
                               type != NavigationTypeReload && type != NavigationTypeBackForward;
  if (askedBySkinPage && (to == "http" || to == "https" || to == "file")) {
    // Opened as the box opens an address, once this request has been turned down.
    QMetaObject::invokeMethod(this, [this, url] { load(url); }, Qt::QueuedConnection);
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool TBoxWebPage::javaScriptConfirm(const QUrl&, const QString& msg) {
  QWidget* owner = QWebEngineView::forPage(this);
  return ShowMessageBox(owner ? owner->window() : nullptr, QStringLiteral("提示"), msg, mbYesNo) == mrYes;
}

void ShowResourcePage(QWebEngineView* browser, const QString& page, const QString& query) {
  QUrl address(TResource::PageAddress(page));
  if (!query.isEmpty()) address.setQuery(query, QUrl::StrictMode);
  browser->load(address);
}

}  // namespace mvgb::box
