#pragma once
// The script that connects a trusted page to its bridge. It runs at document creation in a world of
// its own (kBridgeWorld), the only world that is given the channel transport, so the page's scripts
// never see the transport. It asks the channel's gate whether this document's address is trusted;
// only then does it give the page window.mvbox with exactly the bridge's four methods, which pass
// their calls and answers as JSON text in document events, and raise "mvboxready" when the
// document has been parsed.
#include <QString>
#include <QWebEngineScript>

namespace mvgb::box {

constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

QString BridgeScript();

}  // namespace mvgb::box
