/*
 * Wires the registration page's bridge. A QWebChannel, bound to a script world of its own, carries
 * the external object and the gate, and a bootstrap script runs in that world when each main-frame
 * document is created. The script asks the gate whether location.href is trusted, and only on a
 * true answer does it listen for the page's event and insert the page-side script that defines
 * window.external. The page's DoRegSuccess turns its two texts into that event. The world's
 * listener forwards them over the channel, and TUserRegister checks the page's URL once more
 * before emitting RegSuccess. Reload navigations are cancelled and announced through
 * ReloadRefused.
 */
#include "accounts/RegisterPage.h"

#include <QAction>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "text/Json.h"

namespace mvgb::box {
namespace {

// A world apart from the page bridge's, for this page only.
constexpr quint32 kRegisterWorld = QWebEngineScript::ApplicationWorld + 1;

/// The page's side: window.external with DoRegSuccess, which passes its two texts as a document
/// event; and no text selection.
constexpr const char* kPagePart = R"js((function () {
  var external = Object.freeze({
    DoRegSuccess: function (userName, password) {
      document.dispatchEvent(new CustomEvent('mvbox-regsuccess',
          { detail: JSON.stringify([String(userName), String(password)]) }));
    }
  });
  Object.defineProperty(window, 'external', { value: external, writable: false, configurable: false });
  var style = document.createElement('style');
  style.textContent = '*:not(input):not(textarea) { user-select: none !important; }';
  document.documentElement.appendChild(style);
})();)js";

/// The channel's side: only a document the gate trusts gets the page's side.
constexpr const char* kWorldPart = R"js(
new QWebChannel(qt.webChannelTransport, function (channel) {
  channel.objects.regexternalgate.isTrusted(location.href, function (trusted) {
    if (trusted !== true) return;
    var external = channel.objects.regexternal;
    document.addEventListener('mvbox-regsuccess', function (e) {
      var args;
      try { args = JSON.parse(String(e.detail)); } catch (x) { return; }
      if (!Array.isArray(args) || args.length !== 2) return;
      external.DoRegSuccess(String(args[0]), String(args[1]));
    });
    var givePage = function () {
      var page = document.createElement('script');
      page.textContent = PAGE_PART;
      document.documentElement.appendChild(page);
      page.remove();
    };
    if (document.documentElement) {
      givePage();
    } else {
      new MutationObserver(function (changes, observer) {
        if (!document.documentElement) return;
        observer.disconnect();
        givePage();
      }).observe(document, { childList: true });
    }
  });
});
)js";

}  // namespace

TRegisterGate::TRegisterGate(const QString& contentServer, QObject* parent)
    : QObject(parent), FContent(QUrl(contentServer)), FOrigins(contentServer, QString()) {}

// Reached from the world script over the channel; every question is announced through Asked, with
// the answer.
bool TRegisterGate::isTrusted(const QString& documentUrl) {
  const QUrl url(documentUrl);
  const bool trusted = Trusts(url);
  emit Asked(url, trusted);
  return trusted;
}

bool TRegisterGate::Trusts(const QUrl& url) const {
  const QString scheme = url.scheme().toLower();
  // The default port follows the scheme, so a document without an explicit port on an http server
  // matches a server given with port 80 and vice versa. Other schemes fail the scheme test anyway.
  const int port = scheme == "https" ? 443 : 80;
  // Scheme and host are compared without case. The port must match after defaulting, and the
  // origins object must also accept the URL.
  const bool trusted = (scheme == "http" || scheme == "https") && scheme == FContent.scheme().toLower() &&
                       url.host().compare(FContent.host(), Qt::CaseInsensitive) == 0 &&
                       url.port(port) == FContent.port(port) && FOrigins.IsTrusted(url);
  return trusted;
}

void TUserRegister::DoRegSuccess(const QString& userName, const QString& password) {
  const auto* page = qobject_cast<const TRegisterPage*>(parent());
  // The page is the parent given in its constructor. The check uses the page's current URL, so a
  // call that arrives after a navigation to a document the gate does not trust is dropped.
  if (!page || !page->Gate()->Trusts(page->url())) return;
  emit RegSuccess(userName, password);
}

QString RegisterScript() {
  // Built once, on the first call, and reused for every page.
  static const QString script = [] {
    QFile library(":/qtwebchannel/qwebchannel.js");
    QString source;
    if (library.open(QIODevice::ReadOnly)) source = QString::fromUtf8(library.readAll());
    QString world = QString::fromUtf8(kWorldPart);
    // The page part is written as a JSON string, which is also a valid script string literal, so
    // PAGE_PART becomes a quoted text assigned to the script element's textContent.
    world.replace("PAGE_PART", QString::fromStdString(text::WriteCompact(text::Json(std::string(kPagePart)))));
    // The wrapper returns at once in any world without the channel transport.
    return "(function () {\n"
           "if (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n" +
           source + world + "})();\n";
  }();
  return script;
}

TRegisterPage::TRegisterPage(const QString& contentServer, QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent), FExternal(new TUserRegister(this)) {
  auto* channel = new QWebChannel(this);
  // These names are the ones the world script reads from channel.objects.
  channel->registerObject("regexternal", FExternal);
  FGate = new TRegisterGate(contentServer, this);
  channel->registerObject("regexternalgate", FGate);
  // Binding the channel to this world means qt.webChannelTransport exists only there, out of reach
  // of the page's own scripts.
  setWebChannel(channel, kRegisterWorld);
  settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  QWebEngineScript bootstrap;
  bootstrap.setName("regexternal");
  // Runs as each document is created, so the gate is asked as early as possible. The page part
  // itself is added only after the gate's answer comes back.
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(kRegisterWorld);
  // Subframes get no bootstrap, so no frame inside the page receives window.external.
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(RegisterScript());
  scripts().insert(bootstrap);
  // Disabling the actions covers menus and shortcuts; acceptNavigationRequest still catches any
  // reload that is started another way.
  action(QWebEnginePage::Reload)->setEnabled(false);
  action(QWebEnginePage::ReloadAndBypassCache)->setEnabled(false);
}

bool TRegisterPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // F5, the engine's reload action and a script's location.reload() all arrive here.
  if (type == NavigationTypeReload) {
    emit ReloadRefused();
    // Returning false cancels the reload, and the shown document stays.
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

}  // namespace mvgb::box
