#include "shell/tabs/BoxWebPage.h"

#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "shell/Resource.h"
#include "shell/tabs/BridgeScript.h"
#include "shell/tabs/PageBridge.h"
#include "shell/tabs/ResSchemeHandler.h"

namespace mvgb::box {
namespace {

constexpr int kErrAborted = -3;  // a navigation replaced by another one: not a failure

}  // namespace

TBoxWebPage::TBoxWebPage(TTrustedOrigins origins, QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent),
      FOrigins(std::move(origins)),
      FChannel(new QWebChannel(this)) {
  TResSchemeHandler::InstallOn(profile());
  // One bridge per page: whatever a page does to its bridge stays with that page.
  FChannel->registerObject("mvbox", new TPageBridge(this));
  settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  QWebEngineScript bootstrap;
  bootstrap.setName("mvbox");
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(kBridgeWorld);
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(BridgeScript());
  scripts().insert(bootstrap);
  connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    // The page has stopped loading, so no navigation is under way any more. One that brought no
    // new document (an empty answer, a download, a stop) left the shown document in place with the
    // channel switched for the address it asked for: switch it for the document shown. Done from
    // the event loop, not inside the engine's callback (which may go on to start the navigation
    // that replaces an aborted one: switching there crashed the engine), and only while the page
    // is still not loading: a navigation started since (NavigateError's fallback included) has
    // switched the channel for its own address, and its own end switches it again.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!isLoading()) SwitchChannelFor(url());
        },
        Qt::QueuedConnection);
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != kErrAborted)
      emit NavigateError(info.url(), info.errorCode());
  });
}

void TBoxWebPage::Navigate(const QUrl& url) {
  SwitchChannelFor(url);
  load(url);
}

void TBoxWebPage::SwitchChannelFor(const QUrl& url) {
  const bool trusted = FOrigins.IsTrusted(url);
  if (trusted && webChannel() != FChannel) {
    setWebChannel(FChannel, kBridgeWorld);
    // A trusted document still shown keeps its bridge script, whose client holds the transport
    // taken away before: told, it connects to the new one. Other documents have nothing to tell.
    // Told from the event loop, not from inside the engine's navigation callbacks, and only while
    // the channel is still on.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (BridgeEnabled()) runJavaScript(kBridgeReconnect, kBridgeWorld);
        },
        Qt::QueuedConnection);
  } else if (!trusted && webChannel()) {
    // Off in the same world: with another world id the engine first moves the transport into that
    // world (the page's own for the default) and only then removes it.
    setWebChannel(nullptr, kBridgeWorld);
  }
}

bool TBoxWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  if (isMainFrame) SwitchChannelFor(url);
  return true;
}

void NavigateBrowser(QWebEngineView* browser, const QUrl& url) {
  if (auto* page = qobject_cast<TBoxWebPage*>(browser->page()))
    page->Navigate(url);
  else
    browser->load(url);
}

void ShowResourcePage(QWebEngineView* browser, const QString& page) {
  NavigateBrowser(browser, QUrl(TResource::PageAddress(page)));
}

}  // namespace mvgb::box
