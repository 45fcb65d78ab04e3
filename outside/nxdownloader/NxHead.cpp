/*
 * Resolves a download address by asking the server once with HEAD and, when that yields no status
 * or one of 400 or more, once more with a GET whose body is cut off at the first byte. OnHeader
 * gathers the Content-Disposition value from the header lines libcurl passes it. It clears that
 * value at each status line, so after a redirection chain only the last response's value is left.
 * Ask runs one request and reports its status and effective address. ResolveAddress takes the file
 * name from that header, else from the final address.
 */
#include "NxHead.h"

#include <curl/curl.h>

#include "core/CurlRequest.h"
#include "core/UrlText.h"

namespace mvgb::download {

namespace {

// Reaches OnHeader through CURLOPT_HEADERDATA; ResolveAddress resets it before the GET retry so
// nothing from the HEAD answer leaks in.
struct THeaderState {
  std::string ContentDisposition;
};

// libcurl calls this once per header line, status line included; returning the full size lets the
// transfer go on.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<THeaderState*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    state->ContentDisposition.clear();  // a new answer after a redirection
  } else if (line.size() > 20) {
    // "content-disposition:" is exactly 20 bytes, so only longer lines are compared, by a hand
    // lower-cased copy of their first 20 bytes; e.g. "Content-Disposition: attachment;
    // filename=a.zip\r\n" yields "attachment; filename=a.zip" once the leading blank and the CR LF
    // are stripped.
    std::string name(line.substr(0, 20));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (name == "content-disposition:") {
      std::string_view value = line.substr(20);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
      // A second Content-Disposition in the same response replaces the first.
      state->ContentDisposition = value;
    }
  }
  return size * count;
}

// Returning 0 makes libcurl abort with CURLE_WRITE_ERROR as soon as body data arrives, so a GET
// transfers only the headers.
size_t StopAtBody(char*, size_t, size_t, void*) { return 0; }

// One request; the final status (0 when none came) and address.
long Ask(const std::string& url, bool head, THeaderState* headers, std::string* finalUrl) {
  CURL* e = curl_easy_init();
  // When the handle cannot be made or SetRequestBasics refuses the address, nothing is sent and 0
  // is returned.
  if (!e) return 0;
  if (!SetRequestBasics(e, url)) {
    curl_easy_cleanup(e);
    return 0;
  }
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(e, CURLOPT_NOBODY, head ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &StopAtBody);
  const CURLcode result = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  // finalUrl keeps its earlier value when the effective address cannot be read.
  if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) *finalUrl = effective;
  curl_easy_cleanup(e);
  // A GET ends with a write error on purpose at the first body byte.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && !head)) return 0;
  return status;
}

}  // namespace

bool ResolveAddress(const std::string& url, THeadResult* result) {
  const std::string normalized = NormalizeUrl(url);
  if (normalized.empty()) return false;
  THeaderState headers;
  std::string finalUrl;
  long status = Ask(normalized, true, &headers, &finalUrl);
  if (status == 0 || status >= 400) {  // some servers refuse or mishandle HEAD
    headers = THeaderState{};
    status = Ask(normalized, false, &headers, &finalUrl);
  }
  // Only a 2xx status counts, so a 3xx left as the final answer is refused; e.g. HEAD answering
  // 405, then GET answering 200, succeeds.
  if (status < 200 || status >= 300 || finalUrl.empty()) return false;
  result->FinalUrl = finalUrl;
  result->FileName = FileNameFromContentDisposition(headers.ContentDisposition);
  // Fallback when the header is absent or gives no name.
  if (result->FileName.empty()) result->FileName = FileNameFromUrl(finalUrl);
  return true;
}

}  // namespace mvgb::download
