#include "http/NxHttpCli.h"

#include <curl/curl.h>

#include <mutex>

#include "http/CookieMerge.h"
#include "platform/Ansi.h"
#include "platform/MessagePump.h"

namespace mvgb::http {

namespace {

// Waiting steps: the calling thread's pump runs at least this often while a request waits.
constexpr int kPumpStepMs = 100;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* client = static_cast<TNxHttpCli*>(user);
  client->NoteActivity();
  client->HandleHeaderLine(std::string_view(data, size * count));
  return size * count;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* client = static_cast<TNxHttpCli*>(user);
  client->NoteActivity();
  client->HandleBody(data, size * count);
  return size * count;
}

// Upload progress counts as network activity too (a large POST to a slow server).
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  static_cast<TNxHttpCli*>(user)->NoteProgress(static_cast<int64_t>(dlnow) + static_cast<int64_t>(ulnow));
  return 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

TNxHttpCli::TNxHttpCli(TCookieRef cookieRef, std::chrono::milliseconds inactivityTimeout)
    : FCookieRef(cookieRef),
      FTimeout(inactivityTimeout) {
  GlobalInit();
  if (FCookieRef.Text) {
    if (FCookieRef.Lock) {
      std::lock_guard lock(*FCookieRef.Lock);
      FCookieText = *FCookieRef.Text;
    } else {
      FCookieText = *FCookieRef.Text;
    }
  }
}

TNxHttpCli::~TNxHttpCli() = default;

void TNxHttpCli::ClearResult() {
  FRetStr.clear();
  FRetStream.str(std::string());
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
  // Request done: the send buffer goes, then the notice.
  FSendBuffer.clear();
  FHasSendBuffer = false;
  FReceiveBuffer.clear();
  FReceiving = false;
  FBusy = false;
  if (OnHttpRequestDone) OnHttpRequestDone(*this);
  return ok;
}

bool TNxHttpCli::Transfer(const std::string& url) {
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
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirections);
  set(CURLOPT_NOSIGNAL, 1L);
  // The component connects directly unless a proxy is configured for it; the environment's
  // proxy variables are not consulted.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeout.count()));
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &OnWrite);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  if (!FCookieText.empty()) set(CURLOPT_COOKIE, FCookieText.c_str());
  if (FHasSendBuffer) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FSendBuffer.size()));
    set(CURLOPT_POSTFIELDS, FSendBuffer.data());
  }

  bool ok = false;
  if (setup && curl_multi_add_handle(multi, easy) == CURLM_OK) {
    FProgress = 0;
    NoteActivity();
    bool aborted = false;
    int running = 1;
    while (true) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        aborted = true;
        break;
      }
      if (running == 0) break;
      if (std::chrono::steady_clock::now() - FLastActivity > FTimeout) {
        aborted = true;  // time-out: no network activity for too long
        break;
      }
      if (curl_multi_poll(multi, nullptr, 0, kPumpStepMs, nullptr) != CURLM_OK) {
        aborted = true;
        break;
      }
      os::PumpMessages();
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    if (!aborted) {
      int pending = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      }
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &FStatusCode);
    if (result == CURLE_OK) {
      DocumentEnd();
      ok = FStatusCode > 0 && (FStatusCode < 400 || FStatusCode == 401 || FStatusCode == 407);
    }
    curl_multi_remove_handle(multi, easy);
  }
  curl_multi_cleanup(multi);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  return ok;
}

void TNxHttpCli::HandleHeaderLine(std::string_view line) {
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new response (after a redirection or an interim reply): its own document follows.
    FReceiving = false;
    FReceiveBuffer.clear();
    return;
  }
  if (TrimLine(line).empty()) {
    // End of the header block: the document begins with a new, empty receive buffer.
    FReceiving = true;
    FReceiveBuffer.clear();
    return;
  }
  if (StartsWithNoCase(line, "Set-Cookie:")) CookieReceived(TrimLine(line.substr(11)));
}

void TNxHttpCli::HandleBody(const char* data, size_t size) {
  FReceiving = true;
  FReceiveBuffer.append(data, size);
}

void TNxHttpCli::DocumentEnd() {
  if (!FReceiving) return;
  FRetStr = FReceiveBuffer;
  FRetStream.str(FRetStr);
  FRetStream.clear();
  FRetStream.seekg(0);
  FReceiveBuffer.clear();
  FReceiving = false;
}

void TNxHttpCli::CookieReceived(std::string_view value) {
  if (!FCookieRef.Text) {
    FCookieText = MergeCookie(FCookieText, value);
    return;
  }
  // The shared text is written as a whole under its owner's lock (clients on other threads read it).
  std::unique_lock<std::mutex> lock;
  if (FCookieRef.Lock) lock = std::unique_lock(*FCookieRef.Lock);
  FCookieText = MergeCookie(FCookieText, value);
  *FCookieRef.Text = FCookieText;
}

}  // namespace mvgb::http
