#include "core/CurlRequest.h"

#include <cstdlib>

namespace mvgb::download {

bool SetRequestBasics(CURL* e, const std::string& url) {
  bool set = true;
  const auto option = [&](CURLoption name, auto value) { set = curl_easy_setopt(e, name, value) == CURLE_OK && set; };
  option(CURLOPT_URL, url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, 10L);
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_CONNECTTIMEOUT, 15L);
  option(CURLOPT_USERAGENT, "MvGameBox-Download/1.0");
  // CURL_CA_BUNDLE, the variable the curl tool reads, names a bundle of certificate authorities
  // to trust in place of the built-in bundle file: a private authority (a company's, a test's)
  // is then accepted for https; nothing else about the check changes.
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) option(CURLOPT_CAINFO, bundle);
  return set;
}

}  // namespace mvgb::download
