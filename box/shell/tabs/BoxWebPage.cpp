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
  if (trusted && webChannel() != FChannel)
    setWebChannel(FChannel, kBridgeWorld);
  else if (!trusted && webChannel())
    setWebChannel(nullptr, kBridgeWorld);  // with another world id the engine first moves the transport there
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
