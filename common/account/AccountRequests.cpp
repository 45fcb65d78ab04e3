/*
 * Builds and sends the pre-login, guest login and user login requests to the account server.
 * GetReply and PostReply each make a fresh HTTP client from the endpoint's cookie and limits. They
 * turn a failed transfer into the failed-reply text, so callers always get text that readers take
 * as a failure. Both logins run the pre-login (a=4) first; it passes the server time to the
 * endpoint's callback and supplies "Upas". The guest login sends "Upas" as it is, while the user
 * login derives the password's DES key from it.
 */
#include "account/AccountRequests.h"

#include "account/AccountKeys.h"
#include "account/AccountReply.h"
#include "account/DesEncrypt.h"
#include "account/Encoding.h"
#include "platform/Ansi.h"

namespace mvgb::account {

std::string TAccountEndpoint::PostAsp(std::string_view query) const {
  std::string base = Server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/post.asp?" + std::string(query);
}

std::string GetReply(const TAccountEndpoint& endpoint, const std::string& url) {
  http::TNxHttpCli cli(endpoint.Cookie, endpoint.Limits);
  return cli.DoGet(url) ? cli.RetStr() : std::string(kFailedReply);
}

std::string PostReply(const TAccountEndpoint& endpoint, const std::string& url, const std::string& body) {
  http::TNxHttpCli cli(endpoint.Cookie, endpoint.Limits);
  return cli.DoPost(url, body) ? cli.RetStr() : std::string(kFailedReply);
}

std::optional<text::Json> RequestPreLogin(const TAccountEndpoint& endpoint) {
  http::TNxHttpCli cli(endpoint.Cookie, endpoint.Limits);
  if (!cli.DoGet(endpoint.PostAsp("a=4"))) return std::nullopt;
  auto reply = ParseReply(cli.RetStr());
  if (!reply) return std::nullopt;
  // The callback is optional, and the time is reported before the caller sees the reply.
  if (endpoint.SetServerTime) endpoint.SetServerTime(Low32(ReadInt(*reply, "sdate")));
  return reply;
}

std::string RequestGuestLogin(const TAccountEndpoint& endpoint, const std::string& guid) {
  // An empty identifier returns at once, before the pre-login, so nothing at all is sent.
  if (guid.empty()) return kFailedReply;
  const auto pre = RequestPreLogin(endpoint);
  if (!pre) return kFailedReply;
  // "Upas" goes into the query in the ANSI code page without URL encoding.
  const std::string upas = os::Utf8ToAnsi(ReadText(*pre, "Upas"));
  return GetReply(endpoint, endpoint.PostAsp("a=5&GUID=" + guid + "&upas=" + upas));
}

std::string RequestUserLogin(const TAccountEndpoint& endpoint, const std::string& userName,
                             const std::string& password, const std::string& guid) {
  const auto pre = RequestPreLogin(endpoint);
  if (!pre) return kFailedReply;
  const std::string key = LoginKey(os::Utf8ToAnsi(ReadText(*pre, "Upas")), endpoint.KeySuffix);
  std::string encrypted;
  try {
    encrypted = DesEncryptHex(os::Utf8ToAnsi(password), key);
  } catch (const TDesError&) {
    return kFailedReply;  // a password ending in a zero byte cannot be sent
  }
  // Only the user name needs form encoding: the encrypted password is upper-case hex, and the
  // identifier is appended as given.
  return GetReply(endpoint, endpoint.PostAsp("a=1&UserName=" + FormUrlEncode(os::Utf8ToAnsi(userName)) +
                                             "&UserPassword=" + encrypted + "&GUID=" + guid));
}

}  // namespace mvgb::account
