#pragma once
// The "res:" scheme: the skin's pages, addressed "res://<full path of Resource.rcc>/<page>". The
// handler serves the last path segment from the skin file; anything else is "not found".
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace mvgb::box {

class TResSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  /// Declares the scheme to the browser engine. Must run before the QApplication exists.
  static void RegisterScheme();
  /// Installs one handler on the profile (again: nothing).
  static void InstallOn(QWebEngineProfile* profile);
};

}  // namespace mvgb::box
