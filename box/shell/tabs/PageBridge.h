#pragma once
// TPageBridge: the object "mvbox" that trusted pages get through the web channel. Each method
// answers through the page's callback with a text:
//   callApi(name, argsText) - the core module's CallApi, as any host of the portal pages calls it;
//   listGames()             - the installed-game records as a JSON array, each with its play time
//                             in whole seconds ("playSeconds");
//   runGame(id)             - starts that installed game and times it (games/GamePlayClock.h); a
//                             module reply;
//   uninstallGame(id)       - uninstalls it, removes its record, announces the change; a module reply.
//                             A record whose folder is no installed game's folder (see
//                             installs/GameFolders.h) answers false and is kept.
#include <QObject>
#include <QString>

namespace mvgb::box {

class TPageBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  Q_INVOKABLE QString callApi(const QString& name, const QString& argsText);
  Q_INVOKABLE QString listGames();
  Q_INVOKABLE QString runGame(const QString& id);
  Q_INVOKABLE QString uninstallGame(const QString& id);
};

}  // namespace mvgb::box
