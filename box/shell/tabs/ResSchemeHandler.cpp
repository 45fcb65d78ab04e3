/*
 * Serves the skin's pages through the "res" scheme. RegisterScheme declares the scheme to the
 * engine once, and InstallOn attaches one handler to a profile. requestStarted answers each GET
 * with the page named by the URL's last path segment.
 */
#include "shell/tabs/ResSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/Resource.h"

namespace mvgb::box {
namespace {

constexpr const char* kScheme = "res";

QByteArray MimeTypeOf(const QString& page) {
  if (page.endsWith(".css", Qt::CaseInsensitive)) return "text/css";
  if (page.endsWith(".js", Qt::CaseInsensitive)) return "text/javascript";
  if (page.endsWith(".png", Qt::CaseInsensitive)) return "image/png";
  return "text/html";
}

}  // namespace

void TResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // Every method other than GET is denied.
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // Example: a path ending in "/Resource.rcc/main.html" gives "main.html"; a path ending in "/"
  // gives an empty name, which is answered "not found".
  const QString page = job->requestUrl().path().section('/', -1);
  const QByteArray bytes = page.isEmpty() ? QByteArray() : TResource::ReadPage(page);
  if (bytes.isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Parented to the job, so the buffer is freed with it.
  auto* body = new QBuffer(job);
  body->setData(bytes);
  job->reply(MimeTypeOf(page), body);
}

void TResSchemeHandler::RegisterScheme() {
  // An unknown name yields a scheme with an empty name, so the comparison tells whether it is
  // registered.
  if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme) return;
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Local like a file: web pages cannot load or frame it.
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void TResSchemeHandler::InstallOn(QWebEngineProfile* profile) {
  // Does nothing for a null profile or one that already has a handler; the handler is owned by the
  // profile.
  if (!profile || profile->urlSchemeHandler(kScheme)) return;
  profile->installUrlSchemeHandler(kScheme, new TResSchemeHandler(profile));
}

}  // namespace mvgb::box
