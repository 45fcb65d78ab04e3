#include "shell/tabs/BridgeScript.h"

#include <QFile>
#include <string>

#include "text/Json.h"

namespace mvgb::box {
namespace {

/// The page's side, run in the page's own world: window.mvbox sends each call as a "mvbox-call"
/// event and hands the matching "mvbox-reply" to the call's callback. Only text crosses between
/// the worlds.
constexpr const char* kPagePart = R"js((function () {
  var pending = {}, next = 1;
  document.addEventListener('mvbox-reply', function (e) {
    var reply;
    try { reply = JSON.parse(String(e.detail)); } catch (x) { return; }
    var callback = pending[reply.id];
    if (!callback) return;
    delete pending[reply.id];
    callback(reply.result);
  });
  var call = function (method, args, callback) {
    var id = next++;
    if (typeof callback === 'function') pending[id] = callback;
    document.dispatchEvent(new CustomEvent('mvbox-call',
        { detail: JSON.stringify({ id: id, method: method, args: args }) }));
  };
  window.mvbox = Object.freeze({
    callApi: function (name, args, cb) { call('callApi', [String(name), String(args)], cb); },
    listGames: function (cb) { call('listGames', [], cb); },
    runGame: function (id, cb) { call('runGame', [String(id)], cb); },
    uninstallGame: function (id, cb) { call('uninstallGame', [String(id)], cb); }
  });
  // The channel often connects before the page's own scripts have been parsed (the document
  // exists from its first bytes on): the event waits for the end of parsing, so that a listener
  // set up by any of the page's parsed scripts hears it.
  var ready = function () { document.dispatchEvent(new Event('mvboxready')); };
  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  else
    ready();
})();)js";

/// The bridge world's side: the channel and its client library live here only. The gate decides by
/// this document's own address; a document it does not trust gets nothing, not even a listener.
/// Calls are passed to the bridge object by name from a fixed list.
constexpr const char* kBridgePart = R"js(
new QWebChannel(qt.webChannelTransport, function (channel) {
  channel.objects.mvboxgate.isTrusted(location.href, function (trusted) {
    if (trusted !== true) return;
    var bridge = channel.objects.mvbox;
    document.addEventListener('mvbox-call', function (e) {
      var call;
      try { call = JSON.parse(String(e.detail)); } catch (x) { return; }
      if (!call || !Array.isArray(call.args)) return;
      var answer = function (result) {
        document.dispatchEvent(new CustomEvent('mvbox-reply',
            { detail: JSON.stringify({ id: call.id, result: result }) }));
      };
      var a = call.args.map(String);
      if (call.method === 'callApi') bridge.callApi(a[0], a[1], answer);
      else if (call.method === 'listGames') bridge.listGames(answer);
      else if (call.method === 'runGame') bridge.runGame(a[0], answer);
      else if (call.method === 'uninstallGame') bridge.uninstallGame(a[0], answer);
    });
    // The page's side enters the page as a script element, which needs the document's root element;
    // the channel may connect before the parser has made it.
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

QString BridgeScript() {
  static const QString script = [] {
    QFile library(":/qtwebchannel/qwebchannel.js");
    QString source;
    if (library.open(QIODevice::ReadOnly)) source = QString::fromUtf8(library.readAll());
    QString bridge = QString::fromUtf8(kBridgePart);
    // The page's side goes in as a string literal (a JSON string is one).
    bridge.replace("PAGE_PART", QString::fromStdString(text::WriteCompact(text::Json(std::string(kPagePart)))));
    return "(function () {\n"
           "if (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n" +
           source + bridge + "})();\n";
  }();
  return script;
}

}  // namespace mvgb::box
