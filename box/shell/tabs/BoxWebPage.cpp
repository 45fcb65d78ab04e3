#include "shell/tabs/BoxWebPage.h"

#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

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

void ShowResourcePage(QWebEngineView* browser, const QString& page) {
  browser->load(QUrl(TResource::PageAddress(page)));
}

}  // namespace mvgb::box
