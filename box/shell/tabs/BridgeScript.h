#pragma once
// The script that connects a trusted page to its bridge. It runs at document creation in a world of
// its own (kBridgeWorld), the only world that is ever given the channel transport, so the page's
// scripts never see the transport, not even while a navigation from an untrusted page to a trusted
// one is under way (the transport reaches the document still shown then). Once connected it gives
// the page window.mvbox with exactly the bridge's four methods, which pass their calls and answers
// as JSON text in document events, and raises "mvboxready" when the document has been parsed.
#include <QString>
#include <QWebEngineScript>

namespace mvgb::box {

constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

QString BridgeScript();

}  // namespace mvgb::box
