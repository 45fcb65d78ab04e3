/*
 * Serves byte strings registered per path over HTTP or HTTPS on a loopback port, shaping each
 * answer by the file's settings: redirects, error statuses, busy limits, ignored ranges or
 * If-Range, dropped connections, broken endings and throttling. Every request is logged, and
 * concurrent answers are counted per path and overall, under FLock, which the accessors also take.
 * Serve may be called at any time, and answers already running keep the file they started with.
 * Helper functions create a loopback certificate with openssl, find a port with nothing listening,
 * hash with SHA-256, generate repeatable bytes and format HTTP dates. TRawServer answers one
 * connection at a time with a string from a callback, for replies httplib would not produce.
 */
#include "TestHttpServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <nettle/sha2.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace mvgb::test {

TTestHttpServer::TTestHttpServer() : TTestHttpServer(std::make_unique<httplib::Server>(), "http") {}

TTestHttpServer::TTestHttpServer(const std::string& certFile, const std::string& keyFile)
    : TTestHttpServer(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()), "https") {}

// Both public constructors delegate here with either a plain or a TLS server.
TTestHttpServer::TTestHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : FServer(std::move(server)), FScheme(std::move(scheme)) {
  if (!FServer->is_valid()) throw std::runtime_error("the server cannot start (certificate or key unusable)");
  FServer->set_keep_alive_max_count(100);
  FServer->set_keep_alive_timeout(1);  // a client that keeps its connection does not hold up the end
  FServer->new_task_queue = [] { return new httplib::ThreadPool(40); };  // a connection per thread
  // Runs for every GET. The locked block logs the request, picks the file and decides whether to
  // drop or refuse it, counting it as active only when it is not refused as busy.
  FServer->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<TServedFile> file;
    bool drop = false;
    bool busy = false;
    bool othersAnswered = false;
    size_t entry = 0;  // this request's line in the log; others may be added meanwhile
    {
      std::lock_guard lock(FLock);
      entry = FLog.size();
      // Status stays 0 until logStatus sets it below.
      FLog.push_back(TRequestLog{req.path, req.get_header_value("Range"), req.get_header_value("If-Range"), 0,
                                 std::chrono::steady_clock::now()});
      auto it = FFiles.find(req.path);
      if (it != FFiles.end()) {
        file = it->second;
        // A negative DropAfter turns drops off. Otherwise the first DropTimes requests since the
        // last Serve of this path are cut after DropAfter body bytes.
        if (file->DropAfter >= 0 && FDrops[req.path] < file->DropTimes) {
          ++FDrops[req.path];
          drop = true;
        }
        int& active = FActive[req.path];
        // A limit of 0 means no limit. The path's MaxConcurrent and the server-wide FMaxAll from
        // LimitConnections are checked separately.
        busy = (file->MaxConcurrent > 0 && active >= file->MaxConcurrent) || (FMaxAll > 0 && FActiveAll >= FMaxAll);
        // True when another answer for this path is still running. With RangesOnFirstOnly set,
        // that makes this request get the whole file.
        othersAnswered = active > 0;
        if (!busy) {
          FPeak[req.path] = std::max(FPeak[req.path], ++active);
          FPeakAll = std::max(FPeakAll, ++FActiveAll);
        }
      }
    }
    // Counted while the answer is sent: until the body is done (or the client went away).
    std::shared_ptr<void> answered;
    if (file && !busy) {
      // A null pointer with a deleter. Copies travel in the provide lambda, so the active counts
      // drop when the last copy is released rather than when the handler returns. Redirect,
      // busy-free error and 416 answers release it on return.
      answered = std::shared_ptr<void>(nullptr, [this, path = req.path](void*) {
        std::lock_guard lock(FLock);
        --FActive[path];
        --FActiveAll;
      });
    }
    // This server decides about ranges itself (to be able to ignore them).
    const_cast<httplib::Request&>(req).ranges.clear();
    auto logStatus = [&](int status) {
      std::lock_guard lock(FLock);
      FLog[entry].Status = status;
    };
    if (!file) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      logStatus(404);
      return;
    }
    if (!file->RedirectTo.empty()) {
      res.status = 302;
      res.set_header("Location", file->RedirectTo);
      logStatus(302);
      return;
    }
    if (busy) {
      res.status = file->BusyStatus;
      if (!file->RetryAfter.empty()) res.set_header("Retry-After", file->RetryAfter);
      res.set_content("busy", "text/plain");
      logStatus(file->BusyStatus);
      return;
    }
    if (file->Status != 200) {
      res.status = file->Status;
      res.set_content("error page", "text/html");
      logStatus(file->Status);
      return;
    }
    const std::string range = req.get_header_value("Range");
    const bool rangesNow = file->Ranges && !(file->RangesOnFirstOnly && othersAnswered);
    // When a Range is asked but ranges are off, BareWholeForRange sends the whole body chunked,
    // with no length, ETag or Last-Modified.
    const bool bare = file->BareWholeForRange && !rangesNow && !range.empty();
    const bool chunked = file->Chunked || bare;
    res.set_header("Date", file->Date.empty() ? HttpDateNow() : file->Date);
    if (!file->ETag.empty() && !bare) res.set_header("ETag", file->ETag);
    if (!file->LastModified.empty() && !bare) res.set_header("Last-Modified", file->LastModified);
    if (!file->ContentDisposition.empty()) res.set_header("Content-Disposition", file->ContentDisposition);
    // A ZeroSize above 0 serves that many zero bytes in place of Data.
    const int64_t size = file->ZeroSize > 0 ? file->ZeroSize : static_cast<int64_t>(file->Data.size());
    int64_t begin = 0;
    int64_t end = size;  // exclusive
    const std::string ifRange = req.get_header_value("If-Range");
    // If-Range is compared as literal text. A mismatch gives a 200 with the whole file, and so
    // does a weak ETag that differs.
    const bool ifRangeOk = ifRange.empty() || !file->HonourIfRange || ifRange == file->ETag ||
                           (!file->LastModified.empty() && ifRange == file->LastModified);
    long long a = -1;
    long long b = -1;
    bool brokenEnd = false;
    // Only the first number is required: "bytes=100-" leaves b at -1, so end becomes size. For
    // "bytes=0-99", end is 100, capped at size.
    if (rangesNow && !chunked && ifRangeOk && !range.empty() &&
        std::sscanf(range.c_str(), "bytes=%lld-%lld", &a, &b) >= 1) {
      // A range that begins at or past the end gets a 416 with no body.
      if (a >= size) {
        res.status = 416;
        logStatus(416);
        return;
      }
      begin = a;
      end = b >= 0 ? std::min<int64_t>(b + 1, size) : size;
      res.status = 206;
      // Only ranges that begin exactly at BrokenEndFrom break, and only the first BrokenEnds times
      // since Serve.
      if (begin == file->BrokenEndFrom) {
        std::lock_guard lock(FLock);
        brokenEnd = FBrokenEnds[req.path]++ < file->BrokenEnds;
      }
      res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) + "/" +
                                          std::to_string(size));
    } else {
      res.status = 200;
    }
    if (file->Ranges) res.set_header("Accept-Ranges", "bytes");
    logStatus(res.status);
    // Counted in body bytes of this answer, by offset, not by position in the file.
    const int64_t dropAfter = drop ? file->DropAfter : -1;
    // httplib passes the number of bytes already taken. Each call writes at most 64 KiB, or less
    // when a drop or throttling limits it.
    auto provide = [this, file, begin, end, dropAfter, brokenEnd, answered](size_t offset,
                                                                             httplib::DataSink& sink) -> bool {
      const int64_t pos = begin + static_cast<int64_t>(offset);
      if (pos >= end) {
        if (brokenEnd) return false;  // connection closed short of the announced length
        sink.done();
        return true;
      }
      int64_t n = std::min<int64_t>(end - pos, 64 << 10);
      if (dropAfter >= 0) {
        if (static_cast<int64_t>(offset) >= dropAfter) return false;  // connection closed
        n = std::min<int64_t>(n, dropAfter - static_cast<int64_t>(offset));
      }
      if (file->BytesPerSecond > 0) {
        // With BytesPerSecond = 1 << 20, each piece is 52428 bytes followed by a sleep of about 50
        // ms, so about 20 pieces a second.
        n = std::min<int64_t>(n, std::max<int64_t>(file->BytesPerSecond / 20, 1));
        std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / file->BytesPerSecond));
      }
      if (file->ZeroSize > 0) {
        // Writes are never longer than 64 KiB, so one shared buffer of zeros is enough.
        static const std::string zeros(64 << 10, '\0');
        if (!sink.write(zeros.data(), static_cast<size_t>(n))) return false;
      } else if (!sink.write(file->Data.data() + pos, static_cast<size_t>(n))) {
        return false;
      }
      // Totals the body bytes handed to the sink across all paths.
      FBytesSent += n;
      return true;
    };
    if (chunked) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [provide](size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
    } else {
      // A broken end announces five bytes more than it sends, so the client is still waiting when
      // provide returns false.
      res.set_content_provider(static_cast<size_t>(end - begin + (brokenEnd ? 5 : 0)), "application/octet-stream",
                               [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    }
  });
  // Binding asks the operating system for a free port on loopback, and listening then runs on
  // FThread. The wait below returns only once the server is running.
  FPort = FServer->bind_to_any_port("127.0.0.1");
  if (FPort <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  while (!FServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop ends the listen on FThread, which is then joined.
TTestHttpServer::~TTestHttpServer() {
  FServer->stop();
  FThread.join();
}

void TTestHttpServer::Serve(const std::string& path, TServedFile file) {
  std::lock_guard lock(FLock);
  // Answers already running keep their shared_ptr to the old file.
  FFiles[path] = std::make_shared<TServedFile>(std::move(file));
  FDrops[path] = 0;
  FBrokenEnds[path] = 0;
}

std::string TTestHttpServer::Url(const std::string& path) const {
  return FScheme + "://127.0.0.1:" + std::to_string(FPort) + path;
}

// An unknown path gives 0 and is added to FPeak.
int TTestHttpServer::PeakConcurrent(const std::string& path) {
  std::lock_guard lock(FLock);
  return FPeak[path];
}

int TTestHttpServer::PeakConcurrentAll() {
  std::lock_guard lock(FLock);
  return FPeakAll;
}

void TTestHttpServer::LimitConnections(int most) {
  std::lock_guard lock(FLock);
  FMaxAll = most;
}

// Returns a copy. A request still being handled may show Status 0.
std::vector<TRequestLog> TTestHttpServer::Requests() {
  std::lock_guard lock(FLock);
  return FLog;
}

bool MakeLoopbackCertificate(const std::string& certFile, const std::string& keyFile) {
  pid_t child = -1;
  const char* argv[] = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1", "-keyout", keyFile.c_str(), "-out", certFile.c_str(),
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Binds loopback port 0 so that the system picks a free port, reads that port and closes the
// socket, leaving nothing listening there.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot bind a port");
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Gives 64 lowercase hex digits, two per digest byte, high nibble first.
std::string Sha256Hex(const std::string& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof(digest), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t d : digest) {
    out.push_back(kHex[d >> 4]);
    out.push_back(kHex[d & 15]);
  }
  return out;
}

// The same seed always gives the same bytes, so a test can make its data again. Each byte is bits
// 24 to 31 of the state after three shift-and-xor steps.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint64_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

// The current time in UTC as an HTTP date. It is the Date header sent when the file has none.
std::string HttpDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &utc);  // C locale names
  return text;
}

}  // namespace mvgb::test

namespace mvgb::test {

// Serves one connection at a time on FThread. It reads up to the blank line that ends the headers,
// passes what it read to FAnswer, sends the whole reply and then shuts the connection down or
// resets it. Each request therefore needs a new connection.
TRawServer::TRawServer(std::function<std::string(const std::string&)> answer, bool reset)
    : FAnswer(std::move(answer)), FReset(reset) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(FListen, 16) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  FPort = ntohs(addr.sin_port);
  FThread = std::thread([this] {
    while (!FQuit) {
      const int client = ::accept(FListen, nullptr, nullptr);
      // A failed accept is simply tried again.
      if (client < 0) continue;
      // FQuit is set by the destructor, whose own connection wakes accept.
      if (FQuit) {
        ::close(client);
        break;
      }
      std::string request;
      char buffer[4096];
      // Stops at the end of the headers or when the peer closes or errors. A body sent after the
      // headers is not waited for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      const std::string reply = FAnswer(request);
      size_t sent = 0;
      while (sent < reply.size()) {
        // MSG_NOSIGNAL makes sending to a peer that has closed return an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      if (FReset) {
        const linger abort{1, 0};  // close sends RST
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
      } else {
        ::shutdown(client, SHUT_RDWR);
      }
      ::close(client);
    }
  });
}

// Sets FQuit, then connects to its own port so that a blocked accept returns and the loop ends. A
// thread busy with an answer sees FQuit at its next accept.
TRawServer::~TRawServer() {
  FQuit = true;
  // Wake the accept with a connection of our own.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(FPort));
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::close(fd);
  FThread.join();
  ::close(FListen);
}

// Always plain http on the bound loopback port.
std::string TRawServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

}  // namespace mvgb::test
