#include "core/CurlRequest.h"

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
  return set;
}

}  // namespace mvgb::download
