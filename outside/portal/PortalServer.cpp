#include "PortalServer.h"

#include <httplib.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "AccountService.h"
#include "AccountStore.h"
#include "GameCatalog.h"
#include "PortalAddress.h"
#include "ReleaseOffer.h"
#include "platform/Paths.h"

namespace mvgb::portal {

namespace {
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
std::string HttpDate(time_t t) {
  char buf[64];
  tm g{};
  gmtime_r(&t, &g);
  strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &g);
  return buf;
}
}  // namespace

TPortalServer::TPortalServer(TPortalOptions options)
    : FOptions(std::move(options)), FServer(std::make_unique<httplib::Server>()) {}

TPortalServer::~TPortalServer() = default;

int TPortalServer::Bind() {
  const std::string www = os::IncludeTrailingSeparator(FOptions.rootDir) + "www";
  if (!FServer->set_mount_point("/", www)) return -1;
  FPort = FOptions.port == 0 ? FServer->bind_to_any_port("127.0.0.1")
                             : (FServer->bind_to_port("127.0.0.1", FOptions.port) ? FOptions.port : -1);
  if (FPort < 0) return -1;
  FAccounts = std::make_unique<TAccountStore>(os::IncludeTrailingSeparator(FOptions.rootDir) + "accounts.json");
  FAccountService = std::make_unique<TAccountService>(FOptions.rootDir, FOptions.accountKeySuffix, *FAccounts);
  FRelease = std::make_unique<TReleaseOffer>(FOptions.rootDir);
  FCatalog = std::make_unique<TGameCatalog>("http://127.0.0.1:" + std::to_string(FPort));
  FCatalog->EnsurePackages(os::IncludeTrailingSeparator(FOptions.rootDir) + "packages");
  Routes();
  return FPort;
}

bool TPortalServer::Listen() { return FPort >= 0 && FServer->listen_after_bind(); }

void TPortalServer::Stop() { FServer->stop(); }

void TPortalServer::Routes() {
  FServer->Get("/v5/games.json", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(text::WriteCompact(FCatalog->ToJson(req.get_param_value("c"))), "application/json; charset=utf-8");
  });

  // Packages: ranges are answered by the server library; Last-Modified lets a resuming client
  // check that the file did not change (Date beside it shows the client that the date is a
  // strong validator: the file was not changed within the second of the answer).
  FServer->Get("/down.asp", [this](const httplib::Request& req, httplib::Response& res) {
    const TPortalGame* game = nullptr;
    try {
      game = FCatalog->Find(std::stoi(req.get_param_value("id")));
    } catch (...) {
    }
    if (!game) {
      res.status = 404;
      res.set_content("没有这个游戏", "text/plain; charset=utf-8");
      return;
    }
    const std::string path = os::IncludeTrailingSeparator(FOptions.rootDir) + "packages/" + game->packageFile;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
      res.status = 404;
      return;
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + game->packageFile + "\"");
    res.set_header("Last-Modified", HttpDate(st.st_mtime));
    res.set_header("Date", HttpDate(time(nullptr)));
    res.set_content(ReadWhole(path), "application/zip");
  });

  FServer->Get("/post.asp", [this](const httplib::Request& req, httplib::Response& res) { FAccountService->Handle(req, res); });
  FServer->Post("/post.asp", [this](const httplib::Request& req, httplib::Response& res) { FAccountService->Handle(req, res); });
  FServer->Get(R"(/head/(\d{1,10})\.png)", [this](const httplib::Request& req, httplib::Response& res) {
    FAccountService->ServeHead(req, res);
  });

  FServer->Post("/my/register", [this](const httplib::Request& req, httplib::Response& res) {
    text::Json reply = {{"result", false}};
    std::string reason;
    if (FAccounts->Register(req.get_param_value("UserName"), req.get_param_value("Password"), &reason))
      reply["result"] = true;
    else
      reply["errMsg"] = reason;
    res.set_content(text::WriteCompactAscii(reply), "application/json");
  });

  // The update check offers the release in <root>/release/, or nothing newer without one.
  FServer->Get("/up.asp", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(FRelease->UpdateXml(BaseAddress(req)), "text/xml; charset=utf-8");
  });
  FServer->Get(R"(/release/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const auto path = FRelease->FilePath(req.matches[1].str());
    struct stat st{};
    if (!path || stat(path->c_str(), &st) != 0) {
      res.status = 404;
      return;
    }
    res.set_header("Last-Modified", HttpDate(st.st_mtime));
    res.set_header("Date", HttpDate(time(nullptr)));
    res.set_content(ReadWhole(*path), "application/octet-stream");
  });
}

}  // namespace mvgb::portal
