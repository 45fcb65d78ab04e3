#pragma once
// TNxHttpCli: the synchronous HTTP client of the user-service module and the updater. Each
// request creates a fresh client, makes one DoGet or DoPost, reads RetStr or RetStream, and frees
// the client, all on one thread. Failures are the result false; nothing is thrown.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

namespace mvgb::http {

/// A cookie text owned by someone else and shared by several clients, with the owner's lock.
/// Both pointers null: no shared cookie.
struct TCookieRef {
  std::string* Text = nullptr;
  std::mutex* Lock = nullptr;
};

class TNxHttpCli {
 public:
  static constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0)";
  static constexpr long kMaxRedirections = 5;
  static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

  /// Reads the shared cookie text (under its lock) as the cookie header text. `inactivityTimeout`
  /// is how long a request may go without network activity before it is aborted.
  explicit TNxHttpCli(TCookieRef cookieRef = {}, std::chrono::milliseconds inactivityTimeout = kDefaultTimeout);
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
  /// The same body as a stream positioned at its start.
  std::istream& RetStream() { return FRetStream; }
  /// The cookie header text this client sends (updated by every Set-Cookie received).
  const std::string& CookieText() const { return FCookieText; }
  /// Status of the last response (0 when none arrived).
  long StatusCode() const { return FStatusCode; }

  /// Optional notice fired when a request is done, whatever its outcome.
  std::function<void(TNxHttpCli& sender)> OnHttpRequestDone;

  // Event handlers driven by the transfer (public for the transfer callbacks only).
  void HandleHeaderLine(std::string_view line);
  void HandleBody(const char* data, size_t size);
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

  TCookieRef FCookieRef;
  std::chrono::milliseconds FTimeout;
  std::string FCookieText;
  std::string FRetStr;
  std::stringstream FRetStream;
  std::string FSendBuffer;
  bool FHasSendBuffer = false;
  std::string FReceiveBuffer;
  bool FReceiving = false;
  bool FBusy = false;
  long FStatusCode = 0;
  std::chrono::steady_clock::time_point FLastActivity;
  int64_t FProgress = 0;
};

}  // namespace mvgb::http
