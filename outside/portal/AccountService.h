#pragma once
// The account server of the portal at /post.asp: pre-login (a=4), guest login (a=5), account
// login (a=1), logout (a=2), refresh of the account figures (a=8) and the event reports (a=6,
// a=7). Replies are JSON objects; a refused request answers "result" false with a "reason" for
// the user. Passwords arrive DES-encrypted under the login key (the pre-login's "Upas" followed by
// the key suffix), reports under the report key (the server key followed by the suffix); both
// rules and the encodings are those of the box's own protocol code.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "AccountProfiles.h"
#include "AccountSessions.h"
#include "text/Json.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace mvgb::portal {

class TAccountStore;

class TAccountService {
 public:
  /// `rootDir` holds profiles.json and reports.jsonl; `keySuffix` is the deployment's key suffix.
  TAccountService(const std::string& rootDir, std::string keySuffix, TAccountStore& accounts);

  /// /post.asp, GET or POST.
  void Handle(const httplib::Request& req, httplib::Response& res);
  /// /head/<uid>.png: the head picture named in "UserSetting".
  void ServeHead(const httplib::Request& req, httplib::Response& res);

 private:
  text::Json PreLogin(const std::string& sessionId, bool created, httplib::Response& res);
  text::Json GuestLogin(const std::string& sessionId, const std::string& query, const std::string& base);
  text::Json AccountLogin(const std::string& sessionId, const std::string& query, const std::string& base);
  text::Json Logout(const std::string& sessionId);
  text::Json Refresh(const std::string& sessionId, const std::string& form, const std::string& base);
  text::Json Report(int kind, const std::string& sessionId, const std::string& form);

  /// Signs the session in with `profile` and answers the account reply.
  text::Json SignIn(const std::string& sessionId, const TAccountProfile& profile, const std::string& base);
  text::Json AccountReply(const TAccountProfile& profile, const std::string& sKey, const std::string& base) const;
  bool AppendReport(const text::Json& line);

  std::string FReportsFile;
  std::string FKeySuffix;
  TAccountStore& FAccounts;
  TAccountProfiles FProfiles;
  TAccountSessions FSessions;
  std::mutex FReportsLock;
  int64_t FLastRowId = 0;  // under FReportsLock
};

}  // namespace mvgb::portal
