#pragma once
// What every request of the download libraries shares: the address, plain HTTP(S) only (also
// when redirected), up to ten redirections, no signals, the connect time-out, the agent name and
// the certificate authorities named by CURL_CA_BUNDLE.
#include <curl/curl.h>

#include <string>

namespace mvgb::download {

/// False when libcurl refused one of them: the request must not be made (it could leave the
/// protocol limit unset).
bool SetRequestBasics(CURL* easy, const std::string& url);

}  // namespace mvgb::download
