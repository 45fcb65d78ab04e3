#include "shell/tabs/BoxWebPage.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "shell/Resource.h"
#include "shell/tabs/PageBridge.h"
#include "shell/tabs/ResSchemeHandler.h"

namespace mvgb::box {
namespace {

constexpr int kErrAborted = -3;  // a navigation replaced by another one: not a failure

/// The channel's client library and the bootstrap, wrapped so that they do nothing (and define
/// nothing global) where the page has no channel transport. The page sees exactly the bridge's
/// four methods, not the channel's view of the object. The channel often connects before the
/// page's own scripts have been parsed (the document exists from the first bytes on), so
/// "mvboxready" waits for the end of parsing: a listener set up by any of the page's parsed
/// scripts hears it.
QString BridgeScript() {
  static const QString script = [] {
    QFile library(":/qtwebchannel/qwebchannel.js");
    QString source;
    if (library.open(QIODevice::ReadOnly)) source = QString::fromUtf8(library.readAll());
    return "(function () {\n"
           "if (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n" +
           source +
           "\nnew QWebChannel(qt.webChannelTransport, function (c) {\n"
           "  var o = c.objects.mvbox;\n"
           "  window.mvbox = Object.freeze({\n"
           "    callApi: function (name, args, cb) { o.callApi(String(name), String(args), cb); },\n"
           "    listGames: function (cb) { o.listGames(cb); },\n"
           "    runGame: function (id, cb) { o.runGame(String(id), cb); },\n"
           "    uninstallGame: function (id, cb) { o.uninstallGame(String(id), cb); }\n"
           "  });\n"
           "  var ready = function () { document.dispatchEvent(new Event('mvboxready')); };\n"
           "  if (document.readyState === 'loading')\n"
           "    document.addEventListener('DOMContentLoaded', ready, { once: true });\n"
           "  else\n"
           "    ready();\n"
           "});\n"
           "})();\n";
  }();
  return script;
}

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
  bootstrap.setWorldId(QWebEngineScript::MainWorld);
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
    setWebChannel(FChannel);
  else if (!trusted && webChannel())
    setWebChannel(nullptr);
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
