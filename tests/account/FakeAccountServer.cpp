/*
 * A fake account server for tests. One handler serves both GET and POST on /post.asp. It records
 * each request with its parsed query and form, and with the password or report decrypted back to
 * plain text. It then answers through an override that SetHandler registered for that "a" value,
 * or else through DefaultReply. Tests inspect what arrived through Requests, Sequence, Count and
 * WaitForCount, all of which take FLock; Handle notifies FArrived after each record so
 * WaitForCount can wake. Start must run before a client connects, and the destructor stops the
 * HTTP server.
 */
#include "FakeAccountServer.h"

#include <chrono>

#include "account/AccountKeys.h"
#include "account/DesEncrypt.h"
#include "platform/Ansi.h"

namespace mvgb::test {

namespace {

// parse_query_text fills a multimap, and emplace never overwrites, so a member that is repeated
// keeps only its first value.
std::map<std::string, std::string> ParseMembers(const std::string& text) {
  httplib::Params params;
  httplib::detail::parse_query_text(text, params);
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : params) out.emplace(k, v);
  return out;
}

// A missing member and an empty member both come back as "", so the checks below cannot tell them
// apart.
std::string Member(const std::map<std::string, std::string>& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

// GET and POST share Handle, so a request is recorded the same way whichever method the client
// uses.
FakeAccountServer::FakeAccountServer(std::string keySuffix) : FSuffix(std::move(keySuffix)) {
  FHttp.Server.Get("/post.asp", [this](const httplib::Request& q, httplib::Response& r) { Handle(q, r); });
  FHttp.Server.Post("/post.asp", [this](const httplib::Request& q, httplib::Response& r) { Handle(q, r); });
}

FakeAccountServer::~FakeAccountServer() { FHttp.Stop(); }

std::string FakeAccountServer::Start() { return FHttp.Start(); }

void FakeAccountServer::SetHandler(const std::string& a, THandler handler) {
  std::lock_guard lock(FLock);
  FHandlers[a] = std::move(handler);
}

std::string FakeAccountServer::AccountReply() const {
  text::Json j = {{"result", true}, {"sKey", ServerKey}, {"Uid", Uid}, {"UserClass", 3},
                  {"Points", 250}, {"NextExp", 500}, {"UserSetting", "http://127.0.0.1/head/1001.png"},
                  {"sdate", SDate + 5}};
  return text::WriteCompactAscii(j);
}

void FakeAccountServer::Handle(const httplib::Request& req, httplib::Response& res) {
  TReceivedRequest r;
  r.Method = req.method;
  r.Target = req.target;
  r.Body = req.body;
  r.ContentType = req.get_header_value("Content-Type");
  r.Cookie = req.get_header_value("Cookie");
  const auto q = req.target.find('?');
  if (q != std::string::npos) r.Query = ParseMembers(req.target.substr(q + 1));
  if (req.method == "POST") r.Form = ParseMembers(req.body);
  r.A = Member(r.Query, "a");
  // The key is built from the current Upas and the suffix, so a test that changes Upas changes the
  // key the password must have been encrypted with.
  if (r.A == "1") {
    // The password travels DES-encrypted under "Upas" + suffix.
    const std::string key = account::LoginKey(Upas, FSuffix);
    r.Password = account::DesDecryptHex(Member(r.Query, "UserPassword"), key);
  }
  // The report key is made from the form's skey converted from UTF-8 to ANSI, plus the suffix. An
  // empty "data" is not decrypted and leaves ReportText empty.
  if ((r.A == "6" || r.A == "7") && !Member(r.Form, "data").empty()) {
    const std::string key = account::ReportKey(os::Utf8ToAnsi(Member(r.Form, "skey")), FSuffix);
    r.ReportText = account::DesDecryptHex(Member(r.Form, "data"), key);
    r.Report = text::ParseJson(r.ReportText);
  }
  // The handler is copied and the request is recorded under the lock. The handler then runs
  // outside the lock, so a SetHandler call during a request cannot change it mid-call, and the
  // notify comes after the record is visible.
  THandler handler;
  {
    std::lock_guard lock(FLock);
    auto it = FHandlers.find(r.A);
    if (it != FHandlers.end()) handler = it->second;
    FRequests.push_back(r);
  }
  FArrived.notify_all();
  if (handler) {
    handler(r, res);
    return;
  }
  // Only the default path sends the session cookie, so an override for "4" leaves the client
  // without one.
  if (r.A == "4") res.headers.emplace("Set-Cookie", SessionCookie);
  res.set_content(DefaultReply(r), "text/html");
}

// Any "a" value not handled below gets the refused reply.
std::string FakeAccountServer::DefaultReply(const TReceivedRequest& r) {
  const std::string refused = R"({"result":false,"reason":"\u767b\u5f55\u5931\u8d25"})";  // 登录失败
  // The pre-login reply carries SDate itself, while AccountReply carries SDate + 5, so a test can
  // tell which reply set the client's clock.
  if (r.A == "4") return R"({"result":true,"sdate":)" + std::to_string(SDate) + R"(,"Upas":")" + Upas + "\"}";
  if (r.A == "5") {
    const std::string guid = Member(r.Query, "GUID");
    // With MachineGuid empty, any non-empty GUID passes; otherwise the GUID must match exactly.
    // Either way upas must equal Upas.
    const bool guidOk = MachineGuid.empty() ? !guid.empty() : guid == MachineGuid;
    return guidOk && Member(r.Query, "upas") == Upas ? AccountReply() : refused;
  }
  if (r.A == "1") {
    // The name on the wire is compared with the ANSI form of UserName, because the client sends
    // the encoded ANSI bytes.
    const bool ok = Member(r.Query, "UserName") == os::Utf8ToAnsi(UserName) && r.Password == PasswordDigest;
    return ok ? AccountReply() : refused;
  }
  if (r.A == "2") return R"({"result":true})";
  if (r.A == "8") {
    const bool ok = Member(r.Form, "skey") == ServerKey && Member(r.Form, "uid") == std::to_string(Uid);
    return ok ? R"({"result":true,"Points":260,"NextExp":400})" : refused;
  }
  if (r.A == "6") return R"({"result":true})";
  if (r.A == "7") {
    std::lock_guard lock(FLock);
    // The increment happens under the lock, so concurrent a=7 reports get distinct RowIds, such as
    // 77 and then 78.
    return R"({"result":true,"RowId":)" + std::to_string(NextRowId++) + "}";
  }
  return refused;
}

// A copy is returned, so the caller can read it while more requests arrive.
std::vector<TReceivedRequest> FakeAccountServer::Requests() const {
  std::lock_guard lock(FLock);
  return FRequests;
}

std::string FakeAccountServer::Sequence() const {
  std::lock_guard lock(FLock);
  std::string s;
  for (const auto& r : FRequests) s += (s.empty() ? "" : ",") + r.A;
  return s;
}

int FakeAccountServer::Count(const std::string& a) const {
  std::lock_guard lock(FLock);
  int n = 0;
  for (const auto& r : FRequests) n += r.A == a;
  return n;
}

// The count is taken again on each wake-up. The result is false if timeoutMs passes before count
// requests with that "a" have been recorded.
bool FakeAccountServer::WaitForCount(const std::string& a, int count, int timeoutMs) const {
  std::unique_lock lock(FLock);
  return FArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    int n = 0;
    for (const auto& r : FRequests) n += r.A == a;
    return n >= count;
  });
}

}  // namespace mvgb::test
