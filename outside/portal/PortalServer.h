#pragma once
// mvportal: the local portal the box talks to out of the box. Content pages (/v5/...), the game
// catalogue (/v5/games.json), package downloads (/down.asp?id=), the update check (/up.asp) and
// the sign-up page (/my/?a=reg). Listens on 127.0.0.1 only.
#include <memory>
#include <string>

namespace httplib { class Server; }

namespace mvgb::portal {

class TAccountStore;
class TGameCatalog;

struct TPortalOptions {
  std::string rootDir;   // holds www/ and packages/
  int port = 8764;       // 0: choose a free port
};

class TPortalServer {
 public:
  explicit TPortalServer(TPortalOptions options);
  ~TPortalServer();
  /// Binds 127.0.0.1:<port>; the bound port, or -1 on failure.
  int Bind();
  /// Serves until Stop() (blocking).
  bool Listen();
  void Stop();
 private:
  void Routes();
  TPortalOptions FOptions;
  std::unique_ptr<httplib::Server> FServer;
  std::unique_ptr<TGameCatalog> FCatalog;
  std::unique_ptr<TAccountStore> FAccounts;
  int FPort = -1;
};

}  // namespace mvgb::portal
