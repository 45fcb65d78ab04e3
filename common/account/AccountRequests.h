#pragma once
// The account server's requests. Every request goes to "<server>/post.asp" with its kind in the
// query member "a", on a fresh HTTP client sharing the module's cookie text; a failed request
// yields the reply text "{}".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/NxHttpCli.h"
#include "text/Json.h"

namespace mvgb::account {

/// Where and how requests are sent: shared by every request of one module.
struct TAccountEndpoint {
  /// "http://host:port" (a trailing '/' is ignored).
  std::string Server;
  /// The key suffix (AccountKeySuffix).
  std::string KeySuffix;
  /// The module's shared cookie text.
  http::TCookieRef Cookie;
  /// Receives the server time of a pre-login reply; may be empty.
  std::function<void(int32_t seconds)> SetServerTime;
  /// Time and size limits of every request.
  http::THttpLimits Limits;

  /// The address of the script with the given query ("a=4", ...).
  std::string PostAsp(std::string_view query) const;
};

/// GET `url`; the body as received, or "{}" when the request failed.
std::string GetReply(const TAccountEndpoint& endpoint, const std::string& url);
/// POST `body` (UTF-8, sent in the ANSI code page) to `url`; the body, or "{}" on failure.
std::string PostReply(const TAccountEndpoint& endpoint, const std::string& url, const std::string& body);

/// a=4: the server time (set on the endpoint whenever the reply parses; 0 when absent) and "Upas".
/// nullopt when the request fails or the body does not parse.
std::optional<text::Json> RequestPreLogin(const TAccountEndpoint& endpoint);
/// a=4 then a=5 with the machine identifier and "Upas". "{}" without an identifier (nothing is
/// sent) or when the pre-login fails.
std::string RequestGuestLogin(const TAccountEndpoint& endpoint, const std::string& guid);
/// a=4 then a=1: the name in the ANSI code page, form-URL-encoded; the password in the ANSI code
/// page, DES-encrypted under the login key; the machine identifier (may be empty). Texts are UTF-8.
std::string RequestUserLogin(const TAccountEndpoint& endpoint, const std::string& userName,
                             const std::string& password, const std::string& guid);

}  // namespace mvgb::account
