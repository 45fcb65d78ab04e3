#pragma once
// An in-process account server on 127.0.0.1 that checks what it receives the way the real one
// must: it decodes the query and form members, decrypts the password and the report data with
// the protocol's key rules, and records everything for the tests to inspect.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../http/LocalHttpServer.h"
#include "text/Json.h"

namespace mvgb::test {

struct TReceivedRequest {
  std::string A;                              // the request kind
  std::string Method;                         // "GET" or "POST"
  std::string Target;                         // path and query as sent, undecoded
  std::string Body;                           // as sent
  std::string ContentType;
  std::string Cookie;                         // the Cookie header
  std::map<std::string, std::string> Query;   // decoded query members (bytes)
  std::map<std::string, std::string> Form;    // decoded body members (bytes)
  std::string Password;                       // a=1: UserPassword decrypted under the login key
  std::optional<text::Json> Report;           // a=6/7: data decrypted under the report key, parsed
  std::string ReportText;                     // a=6/7: the decrypted data as sent
};

class FakeAccountServer {
 public:
  /// A replacement reply: sets the response's status, headers and body.
  using THandler = std::function<void(const TReceivedRequest&, httplib::Response&)>;

  explicit FakeAccountServer(std::string keySuffix);
  ~FakeAccountServer();

  /// Starts serving; the base address ("http://127.0.0.1:<port>").
  std::string Start();
  std::string BaseUrl() const { return FHttp.BaseUrl(); }

  // What the default handlers answer.
  std::string Upas = "Up7";                    // shorter than 8: the suffix takes part in the key
  int32_t SDate = 1700000000;
  std::string SessionCookie = "ASPSESSIONIDQ=srv1; path=/";
  std::string ServerKey = "sk42";              // "sKey" handed out at login
  int32_t Uid = 1001;
  std::string UserName = "张三 li";            // UTF-8; compared in GBK
  std::string PasswordDigest = "0123456789ABCDEF0123456789ABCDEF";
  std::string MachineGuid;                     // expected "GUID" of a=5 (empty: any non-empty)
  int NextRowId = 77;

  /// Replaces the reply of one request kind (the request is still recorded and decoded).
  void SetHandler(const std::string& a, THandler handler);
  /// The default account reply for a successful login (all figures, "sdate", "sKey").
  std::string AccountReply() const;
  /// The body the default handler answers to a request (for replacement handlers that delay it).
  std::string DefaultReply(const TReceivedRequest& r);

  std::vector<TReceivedRequest> Requests() const;
  /// The "a" of every request so far, joined with ',' ("4,1").
  std::string Sequence() const;
  int Count(const std::string& a) const;
  /// Waits until `count` requests of kind `a` arrived; false after `timeoutMs`.
  bool WaitForCount(const std::string& a, int count, int timeoutMs = 10000) const;

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);

  std::string FSuffix;
  LocalHttpServer FHttp;
  mutable std::mutex FLock;
  mutable std::condition_variable FArrived;
  std::vector<TReceivedRequest> FRequests;
  std::map<std::string, THandler> FHandlers;
};

}  // namespace mvgb::test
