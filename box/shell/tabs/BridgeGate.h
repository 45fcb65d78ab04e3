#pragma once
// TBridgeGate: tells the bridge script whether the document it runs in may have the bridge. The
// script asks once, at document creation, with the document's own address; only the box's origin
// rule decides, so the script and the box can never disagree on it.
#include <QObject>
#include <QString>

#include "shell/tabs/TrustedOrigins.h"

namespace mvgb::box {

class TBridgeGate : public QObject {
  Q_OBJECT
 public:
  TBridgeGate(TTrustedOrigins origins, QObject* parent) : QObject(parent), FOrigins(std::move(origins)) {}

  Q_INVOKABLE bool isTrusted(const QString& documentUrl) const { return FOrigins.IsTrusted(QUrl(documentUrl)); }

 private:
  TTrustedOrigins FOrigins;
};

}  // namespace mvgb::box
