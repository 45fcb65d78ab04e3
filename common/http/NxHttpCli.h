#pragma once
// TNxHttpCli: the synchronous HTTP client of the user-service module and the updater. Each
// request creates a fresh client, makes one DoGet or DoPost, reads RetStr or RetStream, and frees
// the client, all on one thread. Failures are the result false; nothing is thrown.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/BytesStreamBuf.h"
#include "http/CookieMerge.h"

namespace mvgb::http {

/// A cookie text owned by someone else and shared by several clients, with the owner's lock.
/// Both pointers null: no shared cookie.
struct TCookieRef {
  std::string* Text = nullptr;
  std::mutex* Lock = nullptr;
};

/// How long a request may take and how much it may receive. Every request has all three limits:
/// a server that trickles, stalls or sends without end cannot hold a caller (and the login state
/// it guards) or exhaust memory.
struct THttpLimits {
  /// Time without any network activity after which a request is aborted.
  std::chrono::milliseconds Inactivity{30000};
  /// Time a request may take in all, redirections included.
  std::chrono::milliseconds Total{60000};
  /// Largest body of one response; a larger one fails (a Content-Length above it fails before
  /// the body is read). The account protocol's replies are a few kilobytes.
  size_t MaxReplyBytes = 16 * 1024 * 1024;
};

class TNxHttpCli {
 public:
  static constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0)";
  static constexpr int kMaxRedirections = 5;

  /// Reads the shared cookie text (under its lock) as the cookie header text.
  explicit TNxHttpCli(TCookieRef cookieRef = {}, THttpLimits limits = {});
  ~TNxHttpCli();
  TNxHttpCli(const TNxHttpCli&) = delete;
  TNxHttpCli& operator=(const TNxHttpCli&) = delete;

  /// Synchronous GET. True when a response arrived whose status is below 400, or 401 or 407.
  bool DoGet(const std::string& url);
  /// Synchronous POST of `body` (UTF-8, sent as the ANSI code page's bytes) as form data.
  bool DoPost(const std::string& url, const std::string& body);
  void ClearResult();

  /// The body of the last response, byte for byte (ANSI text). Valid after a true result.
  const std::string& RetStr() const { return FRetStr; }
  /// The same bytes (not a copy) as a stream positioned at its start.
  std::istream& RetStream() { return FRetStream; }
  /// The cookie header text this client sends to the origin of its request (updated by every
  /// Set-Cookie that origin sends; those of other origins reached by redirection are ignored).
  const std::string& CookieText() const { return FCookieText; }
  /// Status of the last response (0 when none arrived).
  long StatusCode() const { return FStatusCode; }

  /// Optional notice fired when a request is done, whatever its outcome.
  std::function<void(TNxHttpCli& sender)> OnHttpRequestDone;

  // Event handlers driven by the transfer (public for the transfer callbacks only). Each answers
  // false when the response breaks a limit and the transfer must stop.
  bool HandleHeaderLine(std::string_view line);
  bool HandleBody(const char* data, size_t size);
  void NoteActivity() { FLastActivity = std::chrono::steady_clock::now(); }
  void NoteProgress(int64_t bytes) {
    if (bytes != FProgress) {
      FProgress = bytes;
      NoteActivity();
    }
  }

 private:
  bool Execute(const std::string& url, const std::string* body);
  bool Transfer(const std::string& url);
  void DocumentEnd();
  void CookieReceived(std::string_view value);
  void PublishCookies();

  TCookieRef FCookieRef;
  THttpLimits FLimits;
  TCookieList FCookies;
  bool FCookiesChanged = false;
  std::string FCookieText;
  std::string FRetStr;
  TBytesStreamBuf FRetBuf;
  std::istream FRetStream{&FRetBuf};
  std::string FSendBuffer;
  bool FHasSendBuffer = false;
  std::string FReceiveBuffer;
  std::optional<uint64_t> FContentLength;  // of the response being received
  bool FInHeaders = false;  // between a status line and the end of its header block
  // The response under way comes from the origin first asked (set for each request of a
  // transfer; header lines handed in directly count as that origin's).
  bool FSameOrigin = true;
  bool FReceiving = false;
  bool FBusy = false;
  long FStatusCode = 0;
  std::chrono::steady_clock::time_point FLastActivity;
  int64_t FProgress = 0;
};

}  // namespace mvgb::http
