/*
 * Serves the portal over HTTP with cpp-httplib. Bind mounts <root>/www for static files and binds
 * the loopback address. Only after that does it build the account store and service, the release
 * offer and the catalogue, since the catalogue's download base needs the bound port. Routes
 * registers handlers that use those objects, so it runs last. Listen must follow a successful
 * Bind. ServeFile streams the package, cover and release files.
 */
#include "PortalServer.h"

#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include "AccountService.h"
#include "AccountStore.h"
#include "GameCatalog.h"
#include "PortalAddress.h"
#include "ReleaseOffer.h"
#include "platform/Paths.h"

namespace mvgb::portal {

namespace {
std::string PackageType(const std::string& file) {
  const auto dot = file.rfind('.');
  // "SpeedRacerSetup.exe" ends in ".exe" and falls through to the generic type, as does a name
  // without a dot.
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  if (ext == ".zip") return "application/zip";
  if (ext == ".7z") return "application/x-7z-compressed";
  if (ext == ".rar") return "application/vnd.rar";
  return "application/octet-stream";
}
std::string HttpDate(time_t t) {
  char buf[64];
  tm g{};
  gmtime_r(&t, &g);
  strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &g);
  return buf;
}
// Streams a file (packages may be large; ranges are answered by the server library). Last-Modified
// lets a resuming client check that the file did not change; Date beside it shows the client that
// the date is a strong validator (the file was not changed within the second of the answer).
void ServeFile(const std::string& path, const std::string& type, httplib::Response& res) {
  struct stat st{};
  // Shared so the stream stays open after ServeFile returns, for as long as the response's content
  // provider holds it.
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !*file) {
    res.status = 404;
    return;
  }
  // The status is left to the server library: 200, or 206 for a range.
  res.set_header("Last-Modified", HttpDate(st.st_mtime));
  res.set_header("Date", HttpDate(time(nullptr)));
  // The length is the size stat saw. The library calls the provider for each piece it needs, with
  // an offset into the file.
  res.set_content_provider(static_cast<size_t>(st.st_size), type,
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             // At most 256 KiB per call, so a large package is never held in
                             // memory whole.
                             std::vector<char> buffer(std::min<size_t>(length, 256 * 1024));
                             // A read that reaches end of file sets failbit, and seekg then fails;
                             // clearing first lets the next call seek.
                             file->clear();
                             file->seekg(static_cast<std::streamoff>(offset));
                             file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                             const std::streamsize got = file->gcount();
                             // Returning false when nothing was read or the sink refused the bytes
                             // ends the transfer.
                             return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
                           });
}

}  // namespace

TPortalServer::TPortalServer(TPortalOptions options)
    : FOptions(std::move(options)), FServer(std::make_unique<httplib::Server>()) {}

TPortalServer::~TPortalServer() = default;

int TPortalServer::Bind() {
  const std::string www = os::IncludeTrailingSeparator(FOptions.rootDir) + "www";
  // If the www folder cannot be mounted, Bind fails before any socket is bound.
  if (!FServer->set_mount_point("/", www)) return -1;
  // With port 0 the library picks a free port and returns it. bind_to_port only reports success,
  // so the configured port is kept.
  FPort = FOptions.port == 0 ? FServer->bind_to_any_port("127.0.0.1")
                             : (FServer->bind_to_port("127.0.0.1", FOptions.port) ? FOptions.port : -1);
  if (FPort < 0) return -1;
  // Created only after a successful bind; a failed Bind leaves these null and no routes
  // registered.
  FAccounts = std::make_unique<TAccountStore>(os::IncludeTrailingSeparator(FOptions.rootDir) + "accounts.json");
  FAccountService = std::make_unique<TAccountService>(FOptions.rootDir, FOptions.accountKeySuffix, *FAccounts);
  FRelease = std::make_unique<TReleaseOffer>(FOptions.rootDir);
  FCatalog = std::make_unique<TGameCatalog>("http://127.0.0.1:" + std::to_string(FPort),
                                            os::IncludeTrailingSeparator(FOptions.rootDir) + "packages");
  Routes();
  return FPort;
}

bool TPortalServer::Listen() { return FPort >= 0 && FServer->listen_after_bind(); }

void TPortalServer::Stop() { FServer->stop(); }

void TPortalServer::Routes() {
  FServer->Get("/v5/games.json", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(text::WriteCompact(FCatalog->ToJson(req.get_param_value("c"))), "application/json; charset=utf-8");
  });

  // Packages: /down.asp?id= leads to /packages/<file>, streamed from <root>/packages/.
  FServer->Get("/down.asp", [this](const httplib::Request& req, httplib::Response& res) {
    const TPortalGame* game = nullptr;
    try {
      // stoi throws on an empty id, a non-numeric id or one out of int range; the catch leaves
      // game null, which answers 404. A number with text after it, such as "1001x", still parses
      // as 1001.
      game = FCatalog->Find(std::stoi(req.get_param_value("id")));
    } catch (...) {
    }
    if (!game) {
      res.status = 404;
      res.set_content("没有这个游戏", "text/plain; charset=utf-8");
      return;
    }
    // The package's own address names its file: a client takes the name from the address it
    // ends up at.
    res.set_redirect("/packages/" + game->packageFile);
  });
  FServer->Get(R"(/packages/([^/]{1,128}))", [this](const httplib::Request& req, httplib::Response& res) {
    // The path served comes from the catalogue entry, not from the address, and only listed names
    // find one.
    const TPortalGame* game = FCatalog->FindPackage(req.matches[1].str());
    if (!game) {
      res.status = 404;
      return;
    }
    ServeFile(FCatalog->PackagePath(*game), PackageType(game->packageFile), res);
    // ServeFile sets 404 only when it cannot open the file, so this header goes out only with
    // content.
    if (res.status != 404) res.set_header("Content-Disposition", "attachment; filename=\"" + game->packageFile + "\"");
  });

  // The games' covers, made by the build beside the packages.
  FServer->Get(R"(/covers/([A-Za-z0-9]{1,64})\.png)", [this](const httplib::Request& req, httplib::Response& res) {
    // The pattern admits only letters and digits, so the name joins the covers folder as a plain
    // file name.
    ServeFile(FCatalog->CoverPath(req.matches[1].str()), "image/png", res);
  });

  FServer->Get("/post.asp", [this](const httplib::Request& req, httplib::Response& res) { FAccountService->Handle(req, res); });
  FServer->Post("/post.asp", [this](const httplib::Request& req, httplib::Response& res) { FAccountService->Handle(req, res); });
  FServer->Get(R"(/head/(\d{1,10})\.png)", [this](const httplib::Request& req, httplib::Response& res) {
    FAccountService->ServeHead(req, res);
  });

  FServer->Post("/my/register", [this](const httplib::Request& req, httplib::Response& res) {
    text::Json reply = {{"result", false}};
    std::string reason;
    // On failure Register fills reason, which is sent as errMsg beside result false.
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
    // Null unless the name equals the file update.xml names at this moment; update.xml is read
    // again on each request.
    const auto path = FRelease->FilePath(req.matches[1].str());
    if (!path) {
      res.status = 404;
      return;
    }
    ServeFile(*path, "application/octet-stream", res);
  });
}

}  // namespace mvgb::portal
