#include "http/NxHttpCli.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "platform/Ansi.h"
#include "platform/MessagePump.h"
#include "text/Utf.h"

namespace mvgb::http {

namespace {

using Clock = std::chrono::steady_clock;

// Waiting steps: the calling thread's pump runs at least this often while a request waits.
constexpr int kPumpStepMs = 100;
// The first room made for a body of unknown length.
constexpr size_t kFirstReserve = 64 * 1024;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A callback that takes fewer bytes than offered makes libcurl stop the transfer with an error.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* client = static_cast<TNxHttpCli*>(user);
  client->NoteActivity();
  return client->HandleHeaderLine(std::string_view(data, size * count)) ? size * count : 0;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* client = static_cast<TNxHttpCli*>(user);
  client->NoteActivity();
  return client->HandleBody(data, size * count) ? size * count : 0;
}

// Upload progress counts as network activity too (a large POST to a slow server).
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  static_cast<TNxHttpCli*>(user)->NoteProgress(static_cast<int64_t>(dlnow) + static_cast<int64_t>(ulnow));
  return 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::AsciiLower(text.substr(0, prefix.size())) == text::AsciiLower(prefix);
}

std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Scheme, host and port of an address ("http://host:80"); empty when it does not parse.
std::string OriginOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return {};
  std::string origin;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    origin = text::AsciiLower(scheme) + "://" + text::AsciiLower(host) + ":" + port;
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

}  // namespace

TNxHttpCli::TNxHttpCli(TCookieRef cookieRef, THttpLimits limits)
    : FCookieRef(cookieRef),
      FLimits(limits) {
  GlobalInit();
  if (FCookieRef.Text) {
    if (FCookieRef.Lock) {
      std::lock_guard lock(*FCookieRef.Lock);
      FCookieText = *FCookieRef.Text;
    } else {
      FCookieText = *FCookieRef.Text;
    }
  }
  FCookies = TCookieList(FCookieText);
}

TNxHttpCli::~TNxHttpCli() = default;

void TNxHttpCli::ClearResult() {
  std::string().swap(FRetStr);
  FRetBuf.Reset({});
  FRetStream.clear();
}

bool TNxHttpCli::DoGet(const std::string& url) { return Execute(url, nullptr); }

bool TNxHttpCli::DoPost(const std::string& url, const std::string& body) {
  const std::string ansi = os::Utf8ToAnsi(body);
  return Execute(url, &ansi);
}

bool TNxHttpCli::Execute(const std::string& url, const std::string* body) {
  // A pumped handler may call back into a client that is still waiting: refuse, as a busy
  // component does.
  if (FBusy) return false;
  FBusy = true;
  ClearResult();
  FHasSendBuffer = body != nullptr;
  if (body) FSendBuffer = *body;
  FStatusCode = 0;
  const bool ok = Transfer(url);
  PublishCookies();  // cookies of a response cut short inside its header block
  // Request done: the send buffer goes, then the notice.
  std::string().swap(FSendBuffer);
  FHasSendBuffer = false;
  std::string().swap(FReceiveBuffer);
  FReceiving = false;
  FBusy = false;
  if (OnHttpRequestDone) OnHttpRequestDone(*this);
  return ok;
}

namespace {

// Runs one request of a transfer to its end, pumping the calling thread's messages meanwhile.
// CURLE_OPERATION_TIMEDOUT when a limit of time ran out.
CURLcode Perform(CURLM* multi, CURL* easy, Clock::time_point deadline, std::chrono::milliseconds inactivity,
                 const Clock::time_point& lastActivity) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OPERATION_TIMEDOUT;
  int running = 1;
  while (true) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (running == 0) {
      result = CURLE_ABORTED_BY_CALLBACK;
      int pending = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      }
      break;
    }
    // Aborted: no network activity for too long, or the request as a whole took too long.
    const Clock::time_point now = Clock::now();
    if (now - lastActivity > inactivity || now > deadline) break;
    if (curl_multi_poll(multi, nullptr, 0, kPumpStepMs, nullptr) != CURLM_OK) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    os::PumpMessages();
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace

bool TNxHttpCli::Transfer(const std::string& firstUrl) {
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  CURLM* multi = curl_multi_init();
  if (!multi) {
    curl_easy_cleanup(easy);
    return false;
  }
  // No "Expect: 100-continue" round trip before form bodies.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  bool setup = headers != nullptr;
  auto set = [&](CURLoption option, auto value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) setup = false;
  };
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_NOSIGNAL, 1L);
  // The component connects directly unless a proxy is configured for it; the environment's
  // proxy variables are not consulted.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(FLimits.Inactivity, FLimits.Total).count()));
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &OnWrite);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));

  // Redirections are followed here rather than inside libcurl, so that each request of a chain
  // sends the cookie text as the responses before it left it.
  bool ok = false;
  const Clock::time_point deadline = Clock::now() + FLimits.Total;
  const std::string origin = OriginOf(firstUrl);
  std::string url = firstUrl;
  bool post = FHasSendBuffer;
  FProgress = 0;
  NoteActivity();
  for (int redirections = 0; setup; ++redirections) {
    // The cookie text belongs to the origin it was asked of: it goes only there, and only that
    // origin's responses change it.
    FSameOrigin = !origin.empty() && OriginOf(url) == origin;
    const bool sendCookie = FSameOrigin && !FCookieText.empty();
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_COOKIE, sendCookie ? FCookieText.c_str() : nullptr);
    if (post) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FSendBuffer.size()));
      set(CURLOPT_POSTFIELDS, FSendBuffer.data());
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    if (!setup) break;
    const CURLcode result = Perform(multi, easy, deadline, FLimits.Inactivity, FLastActivity);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &FStatusCode);
    if (result != CURLE_OK) break;
    char* location = nullptr;
    if (FStatusCode >= 300 && FStatusCode < 400 &&
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      if (redirections == kMaxRedirections) break;  // too many in a row
      // A form posted to 301, 302 or 303 is followed by a GET, as browsers and libcurl do.
      if (FStatusCode == 301 || FStatusCode == 302 || FStatusCode == 303) post = false;
      url = location;
      continue;
    }
    DocumentEnd();
    ok = FStatusCode > 0 && (FStatusCode < 400 || FStatusCode == 401 || FStatusCode == 407);
    break;
  }
  curl_multi_cleanup(multi);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  return ok;
}

bool TNxHttpCli::HandleHeaderLine(std::string_view line) {
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new response (after a redirection or an interim reply): its own document follows.
    FInHeaders = true;
    FReceiving = false;
    FContentLength.reset();
    std::string().swap(FReceiveBuffer);
    return true;
  }
  if (!FInHeaders) return true;  // trailers after a chunked body
  if (TrimLine(line).empty()) {
    // End of the header block: the cookies it set go out with any request that follows, and
    // the document begins with a new, empty receive buffer, sized at once when the length is
    // stated (a body then costs its own size, not the slack of growing).
    FInHeaders = false;
    PublishCookies();
    FReceiving = true;
    std::string().swap(FReceiveBuffer);
    if (FContentLength) FReceiveBuffer.reserve(static_cast<size_t>(*FContentLength));
    return true;
  }
  if (FSameOrigin && StartsWithNoCase(line, "Set-Cookie:")) CookieReceived(TrimLine(line.substr(11)));
  if (StartsWithNoCase(line, "Content-Length:")) {
    const std::string_view value = TrimLine(line.substr(15));
    uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) {
      if (length > FLimits.MaxReplyBytes) return false;  // too large: refused before the body
      FContentLength = length;
    }
  }
  return true;
}

bool TNxHttpCli::HandleBody(const char* data, size_t size) {
  FReceiving = true;
  const size_t held = FReceiveBuffer.size();
  if (size > FLimits.MaxReplyBytes - held) return false;  // too large
  if (held + size > FReceiveBuffer.capacity()) {
    // Doubling, never past the limit: a body of unknown length costs at most about twice its
    // size while it arrives.
    const size_t wanted = std::max({held + size, FReceiveBuffer.capacity() * 2, kFirstReserve});
    FReceiveBuffer.reserve(std::min(wanted, FLimits.MaxReplyBytes));
  }
  FReceiveBuffer.append(data, size);
  return true;
}

void TNxHttpCli::DocumentEnd() {
  if (!FReceiving) return;
  // The body is moved, not copied: RetStr holds it and RetStream reads the same bytes. Room left
  // by a stated length far above the bytes that came is given back.
  if (FReceiveBuffer.capacity() / 4 > FReceiveBuffer.size()) FReceiveBuffer.shrink_to_fit();
  FRetStr = std::move(FReceiveBuffer);
  FReceiveBuffer = std::string();
  FRetBuf.Reset(FRetStr);
  FRetStream.clear();
  FReceiving = false;
}

void TNxHttpCli::CookieReceived(std::string_view value) {
  if (FCookies.Merge(value)) FCookiesChanged = true;
}

void TNxHttpCli::PublishCookies() {
  if (!FCookiesChanged) return;
  FCookiesChanged = false;
  FCookieText = FCookies.Text();
  if (!FCookieRef.Text) return;
  // The shared text is written as a whole under its owner's lock (clients on other threads read it).
  std::unique_lock<std::mutex> lock;
  if (FCookieRef.Lock) lock = std::unique_lock(*FCookieRef.Lock);
  *FCookieRef.Text = FCookieText;
}

}  // namespace mvgb::http
