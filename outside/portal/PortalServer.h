#pragma once
// mvportal: the local portal the box talks to out of the box. Content pages (/v5/...), the game
// catalogue (/v5/games.json), package downloads (/down.asp?id=), the update check (/up.asp) with
// the release file (/release/), the sign-up page (/my/?a=reg) and the account server (/post.asp,
// with the head pictures under /head/). Listens on 127.0.0.1 only.
#include <memory>
#include <string>

#include "account/AccountKeys.h"

namespace httplib { class Server; }

namespace mvgb::portal {

class TAccountService;
class TAccountStore;
class TGameCatalog;
class TReleaseOffer;

struct TPortalOptions {
  std::string rootDir;   // holds www/ and packages/
  int port = 8764;       // 0: choose a free port
  std::string accountKeySuffix = account::kDefaultAccountKeySuffix;  // must match the box's (Deploy.ini [Keys])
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
  std::unique_ptr<TAccountService> FAccountService;
  std::unique_ptr<TReleaseOffer> FRelease;
  int FPort = -1;
};

}  // namespace mvgb::portal
