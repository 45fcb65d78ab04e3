#pragma once
// TRegisterPage: the page of the registration window. Its sign-up page (and only a page of the
// content server's origin) gets window.external with exactly one method, DoRegSuccess(name,
// password), as a page written for the box expects. The object travels through a web channel
// that lives in a script world of its own, so the page's scripts never see the transport, and no
// page of another origin gets anything. Reloads are refused while the page is shown.
#include <QObject>
#include <QWebEnginePage>

#include "shell/tabs/TrustedOrigins.h"

namespace mvgb::box {

/// The page's external object; calls arrive on the main thread. A call while the page shows a
/// document the gate does not trust is dropped (the channel is the page's, whoever holds it).
class TUserRegister : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE void DoRegSuccess(const QString& userName, const QString& password);
 signals:
  void RegSuccess(const QString& userName, const QString& password);
};

/// Tells the external object's script whether its document may have the object: only documents of
/// the content server's origin (with the box's rule for loopback servers), no local page, no other
/// site.
class TRegisterGate : public QObject {
  Q_OBJECT
 public:
  TRegisterGate(const QString& contentServer, QObject* parent);
  Q_INVOKABLE bool isTrusted(const QString& documentUrl);
  bool Trusts(const QUrl& url) const;
 signals:
  void Asked(const QUrl& url, bool trusted);

 private:
  QUrl FContent;
  TTrustedOrigins FOrigins;
};

class TRegisterPage : public QWebEnginePage {
  Q_OBJECT
 public:
  /// `contentServer`: the only origin whose documents get the external object.
  TRegisterPage(const QString& contentServer, QObject* parent);
  TUserRegister* External() const { return FExternal; }
  TRegisterGate* Gate() const { return FGate; }

 signals:
  void ReloadRefused();

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  TUserRegister* FExternal;
  TRegisterGate* FGate = nullptr;
};

/// The script of the external object's world (exposed for tests of its text).
QString RegisterScript();

}  // namespace mvgb::box
