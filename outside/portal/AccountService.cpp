/*
 * Serves the box's account protocol and its head pictures. Handle reads the "a" member of the
 * query and dispatches to one handler. Every handler answers a JSON object, and an exception
 * becomes a generic refusal, so a reply is always JSON. A caller first gets a session cookie and a
 * one-use key from pre-login, then signs in as a guest or with an account, which ties an account
 * id and a new server key to the session. Refresh and reports must then present that id and key
 * with the same cookie. Reports are appended to reports.jsonl and may add points to the profile.
 */
#include "AccountService.h"

#include <fcntl.h>
#include <strings.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "AccountStore.h"
#include "HeadPicture.h"
#include "PortalAddress.h"
#include "account/AccountKeys.h"
#include "account/DesEncrypt.h"
#include "account/Encoding.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace mvgb::portal {

namespace {

constexpr int32_t kInstallPoints = 10;  // a successful installation (a=6, "Type" 0)
constexpr int32_t kGameRunPoints = 5;   // a game start (a=7, first report)

// One member of a query or form text, decoded by the protocol's form rules; empty when absent.
std::string Member(const std::string& text, const std::string& name) {
  // Scans '&'-separated pairs and returns the first whose raw name equals `name`; e.g. "a=4&x=1"
  // gives "4" for "a", and a pair without '=' gives an empty value.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string::npos ? std::string() : account::FormUrlDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  return {};
}

// Everything after the first '?' of the request target; empty when there is none.
std::string QueryOf(const httplib::Request& req) {
  const size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

text::Json Refused(const std::string& reason) { return {{"result", false}, {"reason", reason}}; }

// Server time as the box's records count it: seconds since 1970 on the local clock.
int32_t ServerTime() {
  // The local offset is added to the epoch count; e.g. at UTC+8 the value is 28800 seconds ahead
  // of time(nullptr).
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<int32_t>(now + local.tm_gmtoff);
}

// Accepts 1 to 64 characters, each a hex digit or '-'.
bool IsMachineGuid(const std::string& guid) {
  return !guid.empty() && guid.size() <= 64 &&
         std::all_of(guid.begin(), guid.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

// The whole text must be a number in int32 range: "12x" fails because not every character was
// used, and empty or non-numeric text fails through the caught exception.
bool ParseInt32(const std::string& text, int32_t* value) {
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used != text.size() || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// Takes the largest "RowId" over every line that parses as an object, skipping the rest, so row
// numbers continue after a restart; an unreadable or absent file starts at 0.
int64_t LastRowIdIn(const std::string& file) {
  std::string bytes;
  if (os::ReadWholeFile(file, bytes) != os::ReadResult::Ok) return 0;
  int64_t last = 0;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);)
    if (auto j = text::ParseJson(line); j && j->is_object()) last = std::max(last, text::JsonInt(*j, "RowId"));
  return last;
}

}  // namespace

// FLastRowId is initialized from FReportsFile, which is declared first and so is already set.
TAccountService::TAccountService(const std::string& rootDir, std::string keySuffix, TAccountStore& accounts)
    : FReportsFile(os::IncludeTrailingSeparator(rootDir) + "reports.jsonl"),
      FKeySuffix(std::move(keySuffix)),
      FAccounts(accounts),
      FProfiles(os::IncludeTrailingSeparator(rootDir) + "profiles.json"),
      FLastRowId(LastRowIdIn(FReportsFile)) {}

void TAccountService::Handle(const httplib::Request& req, httplib::Response& res) {
  const std::string query = QueryOf(req);
  const std::string a = Member(query, "a");
  const std::string cookie = req.get_header_value("Cookie");
  const std::string base = BaseAddress(req);
  text::Json reply;
  try {
    // Only pre-login may create a session; every other request just looks up the cookie's session,
    // so without a pre-login, logins, refresh and reports are refused as expired.
    if (a == "4") {
      bool created = false;
      const std::string id = FSessions.Open(cookie, &created);
      reply = PreLogin(id, created, res);
    } else {
      const std::string id = TAccountSessions::CookieValue(cookie);
      if (a == "5") reply = GuestLogin(id, query, base);
      else if (a == "1") reply = AccountLogin(id, query, base);
      else if (a == "2") reply = Logout(id);
      else if (a == "8") reply = Refresh(id, req.body, base);
      else if (a == "6" || a == "7") reply = Report(a == "6" ? 6 : 7, id, req.body);
      else reply = Refused("未知的请求。");
    }
  } catch (const std::exception&) {
    // The exception's own message never reaches the reply.
    reply = Refused("服务器内部错误，请稍后再试。");
  }
  res.set_content(text::WriteCompactAscii(reply), "application/json");
}

text::Json TAccountService::PreLogin(const std::string& sessionId, bool created, httplib::Response& res) {
  // "Upas" is shorter than 8 letters, so the key suffix takes part in the login key.
  const std::string upas = TAccountSessions::RandomWord(4);
  FSessions.With(sessionId, [&](TAccountSession& s) {
    s.PendingUpas.push_back(upas);
    while (s.PendingUpas.size() > TAccountSessions::kMaxPendingUpas) s.PendingUpas.pop_front();
  });
  // The cookie is sent only for a new session; a known one keeps its cookie.
  if (created) res.set_header("Set-Cookie", std::string(kSessionCookieName) + "=" + sessionId + "; path=/; HttpOnly");
  return {{"result", true}, {"sdate", ServerTime()}, {"Upas", upas}};
}

text::Json TAccountService::GuestLogin(const std::string& sessionId, const std::string& query, const std::string& base) {
  const std::string guid = Member(query, "GUID");
  const std::string upas = Member(query, "upas");
  if (!IsMachineGuid(guid)) return Refused("无法识别这台电脑。");
  bool keyed = false;
  // `known` is false when the session is gone; `keyed` only when the sent key is pending, which
  // then is used up.
  const bool known = FSessions.With(sessionId, [&](TAccountSession& s) {
    auto it = std::find(s.PendingUpas.begin(), s.PendingUpas.end(), upas);
    if (it == s.PendingUpas.end()) return;
    s.PendingUpas.erase(it);
    keyed = true;
  });
  if (!known || !keyed) return Refused("登录已过期，请重新登录。");
  const auto profile = FProfiles.Guest(guid);
  if (!profile) return Refused("服务器无法保存账号。");
  return SignIn(sessionId, *profile, base);
}

text::Json TAccountService::AccountLogin(const std::string& sessionId, const std::string& query, const std::string& base) {
  const std::string name = os::AnsiToUtf8(Member(query, "UserName"));
  const std::string encrypted = Member(query, "UserPassword");
  // The digest is read before the session lock is taken; an empty name is never looked up.
  const auto digest = name.empty() ? std::nullopt : FAccounts.Digest(name);
  bool known = false, matched = false;
  known = FSessions.With(sessionId, [&](TAccountSession& s) {
    if (!digest) return;
    // The password was encrypted under one of the keys this session was handed.
    for (auto it = s.PendingUpas.begin(); it != s.PendingUpas.end(); ++it) {
      const std::string password = account::DesDecryptHex(encrypted, account::LoginKey(*it, FKeySuffix));
      if (!password.empty() && strcasecmp(password.c_str(), digest->c_str()) == 0 && password.size() == digest->size()) {
        s.PendingUpas.erase(it);
        matched = true;
        return;
      }
    }
  });
  if (!known) return Refused("登录已过期，请重新登录。");
  if (!matched) return Refused("用户名或密码错误。");
  // The profile is keyed by the UTF-8 name and created on the first successful login.
  const auto profile = FProfiles.User(name);
  if (!profile) return Refused("服务器无法保存账号。");
  return SignIn(sessionId, *profile, base);
}

text::Json TAccountService::SignIn(const std::string& sessionId, const TAccountProfile& profile, const std::string& base) {
  // The server key travels in the clear in later requests; six digits keep the key suffix part
  // of the report key. The session cookie is what identifies the caller.
  const std::string sKey = TAccountSessions::RandomHex(3);
  // A session dropped between the key check and here is refused, so the profile's id is never
  // bound to a missing session.
  const bool known = FSessions.With(sessionId, [&](TAccountSession& s) {
    s.Uid = profile.Uid;
    s.SKey = sKey;
    s.SignedIn = true;
  });
  if (!known) return Refused("登录已过期，请重新登录。");
  return AccountReply(profile, sKey, base);
}

text::Json TAccountService::AccountReply(const TAccountProfile& profile, const std::string& sKey, const std::string& base) const {
  return {{"result", true},
          {"sKey", sKey},
          {"Uid", profile.Uid},
          {"UserClass", profile.UserClass()},
          {"Points", profile.Points},
          {"NextExp", profile.NextExp()},
          {"UserSetting", base + "/head/" + std::to_string(profile.Uid) + ".png"},
          {"UserName", profile.Name},
          {"sdate", ServerTime()}};
}

text::Json TAccountService::Logout(const std::string& sessionId) {
  // Logging out is idempotent: an unknown or signed-out session is confirmed as well. The
  // account id and server key stay valid for the reports the box keeps sending.
  FSessions.With(sessionId, [](TAccountSession& s) { s.SignedIn = false; });
  return {{"result", true}};
}

text::Json TAccountService::Refresh(const std::string& sessionId, const std::string& form, const std::string& base) {
  int32_t uid = 0;
  const std::string sKey = Member(form, "skey");
  // A uid that does not parse, or is 0 (a session's value before any sign-in), is refused before
  // the session is consulted.
  bool valid = ParseInt32(Member(form, "uid"), &uid) && uid != 0;
  if (valid) {
    valid = false;
    FSessions.With(sessionId, [&](TAccountSession& s) { valid = s.SignedIn && s.Uid == uid && s.SKey == sKey; });
  }
  if (!valid) return Refused("登录已过期，请重新登录。");
  const auto profile = FProfiles.ById(uid);
  if (!profile) return Refused("账号不存在。");
  return AccountReply(*profile, sKey, base);
}

text::Json TAccountService::Report(int kind, const std::string& sessionId, const std::string& form) {
  int32_t uid = 0;
  const std::string sKey = Member(form, "skey");
  bool valid = ParseInt32(Member(form, "uid"), &uid) && uid != 0;
  if (valid) {
    valid = false;
    // Unlike Refresh, SignedIn is not checked, so reports keep working after a logout.
    FSessions.With(sessionId, [&](TAccountSession& s) { valid = s.Uid == uid && s.SKey == sKey; });
  }
  if (!valid) return Refused("登录已过期，请重新登录。");
  // The report key is built from the server key in the ANSI code page; a wrong key or damaged data
  // gives text that fails to parse and is refused below.
  const std::string data = account::DesDecryptHex(Member(form, "data"), account::ReportKey(os::Utf8ToAnsi(sKey), FKeySuffix));
  const auto report = text::ParseJson(os::AnsiToUtf8(data));
  if (!report || !report->is_object()) return Refused("无法解读报告。");

  text::Json line = {{"time", static_cast<int64_t>(time(nullptr))}, {"a", kind}, {"uid", uid}, {"report", *report}};
  text::Json reply = {{"result", true}};
  // Only a kind 7 report whose "RowID" reads as 0 opens a new row and earns the game points.
  const bool gameStart = kind == 7 && text::JsonInt(*report, "RowID") == 0;
  {
    std::lock_guard lock(FReportsLock);
    // A game's first report opens a row; its exit report refers to it by that number.
    const int64_t rowId = kind != 7 ? 0 : gameStart ? FLastRowId + 1 : text::JsonInt(*report, "RowID");
    if (kind == 7) line["RowId"] = rowId;
    if (!AppendReport(line)) return Refused("服务器无法记录报告。");
    // The counter advances only after the line is written, so a failed append uses up no number.
    if (gameStart) FLastRowId = rowId;
    if (kind == 7) reply["RowId"] = rowId;
  }
  // Points are added after the report lock is released; a failure to add them does not change the
  // reply.
  if (kind == 6 && text::JsonInt(*report, "Type", -1) == 0) FProfiles.AddPoints(uid, kInstallPoints);
  if (gameStart) FProfiles.AddPoints(uid, kGameRunPoints);
  return reply;
}

bool TAccountService::AppendReport(const text::Json& line) {
  const std::string bytes = text::WriteCompactAscii(line) + "\n";
  // O_APPEND with one write per line keeps each report on its own line in the file.
  const int fd = open(FReportsFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // A failed close also counts as a failed append.
  return close(fd) == 0 && ok;
}

void TAccountService::ServeHead(const httplib::Request& req, httplib::Response& res) {
  int32_t uid = 0;
  // matches[1] is the uid taken from the route; a non-number or an unknown account answers 404.
  if (req.matches.size() < 2 || !ParseInt32(req.matches[1].str(), &uid) || !FProfiles.ById(uid)) {
    res.status = 404;
    return;
  }
  const std::string png = HeadPicturePng(uid);
  // An empty picture answers 500 with no body.
  if (png.empty()) {
    res.status = 500;
    return;
  }
  res.set_content(png, "image/png");
}

}  // namespace mvgb::portal
