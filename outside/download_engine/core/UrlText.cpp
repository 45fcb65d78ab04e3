/*
 * Checks and rebuilds addresses for libcurl, reduces an address to a lower-case scheme, host and
 * port key, and pulls a file name out of a Content-Disposition value or an address path. Both name
 * functions end in IsPlainFileName, so any name they return has no separator and is not "." or
 * "..".
 */
#include "UrlText.h"

#include <curl/curl.h>

#include <memory>

namespace mvgb::download {

namespace {

// Lets a unique_ptr free a libcurl URL handle on every return path.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Turns each "%XY" with two hex digits of either case into one byte; a '%' without two such digits
// after it is copied as it is, so "%zz" stays "%zz". The result is not checked to be UTF-8.
std::string PercentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The part after the last '/' or '\\': servers and old clients use either separator.
std::string LastSegment(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string TrimSpaces(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
  return std::string(text.substr(b, e - b));
}

}  // namespace

// Spaces, control characters and DEL are refused outright. Each byte from 0x80 up is
// percent-encoded, so the UTF-8 bytes C3 A9 become "%C3%A9". Then libcurl parses the address and
// rebuilds it.
std::string NormalizeUrl(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrlLength) return {};
  std::string encoded;
  static const char kHex[] = "0123456789ABCDEF";
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return {};
    if (c >= 0x80) {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    } else {
      encoded.push_back(ch);
    }
  }
  // Encoding turns each non-ASCII byte into three, so the length is checked again.
  if (encoded.size() > kMaxUrlLength) return {};
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK) return {};
  char* scheme = nullptr;
  char* host = nullptr;
  char* full = nullptr;
  std::string result;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_URL, &full, 0) == CURLUE_OK) {
    const std::string s = scheme;
    // A scheme libcurl accepts other than http or https, or an empty host, leaves the result
    // empty.
    if ((s == "http" || s == "https") && host[0] != '\0') result = full;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(full);
  return result;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') return false;
  }
  return true;
}

// The value is split at each ';' outside double quotes, where a backslash hides the next
// character. Keys are lower-cased and read as key=value pairs; for each key the last one wins, and
// filename* is preferred over filename.
std::string FileNameFromContentDisposition(std::string_view value) {
  std::string plain;
  std::string extended;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t end = pos;
    bool quoted = false;
    while (end < value.size() && (quoted || value[end] != ';')) {
      if (value[end] == '"') quoted = !quoted;
      if (quoted && value[end] == '\\' && end + 1 < value.size()) ++end;
      ++end;
    }
    const std::string part = TrimSpaces(value.substr(pos, end - pos));
    pos = end + 1;
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimSpaces(std::string_view(part).substr(0, eq));
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::string val = TrimSpaces(std::string_view(part).substr(eq + 1));
    if (key == "filename*") {
      // charset'language'percent-encoded-value; only UTF-8 (and its ASCII subset) is taken.
      const size_t q1 = val.find('\'');
      const size_t q2 = q1 == std::string::npos ? std::string::npos : val.find('\'', q1 + 1);
      if (q2 == std::string::npos) continue;
      std::string charset = val.substr(0, q1);
      for (char& c : charset) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      // The charset is compared upper-cased, so "utf-8''a%20b.txt" gives "a b.txt"; any other
      // charset leaves extended as it was.
      if (charset == "UTF-8" || charset == "US-ASCII") extended = PercentDecode(val.substr(q2 + 1));
    } else if (key == "filename") {
      // A quoted value loses its quotes and each backslash escape, so "a\"b.txt" becomes a"b.txt.
      if (val.size() >= 2 && val.front() == '"' && val.back() == '"') {
        std::string unquoted;
        for (size_t i = 1; i + 1 < val.size(); ++i) {
          if (val[i] == '\\' && i + 2 < val.size()) ++i;
          unquoted.push_back(val[i]);
        }
        val = unquoted;
      }
      plain = val;
    }
  }
  // Only the last segment is kept, so "../x/y.bin" gives "y.bin"; a name that is still not plain
  // gives empty.
  const std::string chosen = LastSegment(!extended.empty() ? extended : plain);
  return IsPlainFileName(chosen) ? chosen : std::string();
}

std::string FileNameFromUrl(std::string_view url) {
  std::string_view rest = url;
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  const size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) rest = rest.substr(scheme + 3);
  const size_t pathStart = rest.find('/');
  if (pathStart == std::string_view::npos) return {};
  const std::string name = PercentDecode(LastSegment(rest.substr(pathStart)));
  return IsPlainFileName(name) ? name : std::string();
}

std::string ServerOf(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string server;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    server = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : server) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return server;
}

}  // namespace mvgb::download
