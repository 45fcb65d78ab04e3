#pragma once
// An HTTP server on 127.0.0.1 (port chosen by the system) that serves files held in memory and
// behaves as a test asks: ranges honoured or ignored, validators, dropped connections, slow
// sending (per connection), a limit of connections, error statuses, redirections,
// Content-Disposition. It logs every request.
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib { class Server; }

namespace mvgb::test {

struct TServedFile {
  std::string Data;
  std::string ETag;                // sent when not empty
  std::string LastModified;        // sent when not empty
  std::string Date;                // the Date header; empty: the time of the answer
  bool Ranges = true;              // honour Range (and advertise Accept-Ranges)
  bool HonourIfRange = true;       // false: a range is served even when If-Range does not match
  bool Chunked = false;            // no Content-Length
  int Status = 200;                // another status answers with a short body
  std::string RedirectTo;          // a 302 to this path
  std::string ContentDisposition;
  int64_t DropAfter = -1;          // close the connection after this many body bytes...
  int DropTimes = 1 << 30;         // ...on this many requests
  // The first BrokenEnds answers to a range that begins at BrokenEndFrom send the whole range,
  // announce more, and close the connection after the range's last byte.
  int64_t BrokenEndFrom = -1;
  int BrokenEnds = 1;
  int64_t BytesPerSecond = 0;      // 0 = as fast as possible
  int64_t ZeroSize = 0;            // when set: the body is this many zero bytes instead of Data
  // Requests of this file answered at once: a request beyond MaxConcurrent (0 = any number) is
  // answered BusyStatus with RetryAfter (when not empty); with RangesOnFirstOnly a range request
  // made while another one is answered gets the whole file (BareWholeForRange: as a proxy in
  // front of the server might send it).
  int MaxConcurrent = 0;
  int BusyStatus = 503;
  std::string RetryAfter;
  bool RangesOnFirstOnly = false;
  bool BareWholeForRange = false;  // that whole file goes chunked and without validators
};

struct TRequestLog {
  std::string Path;
  std::string Range;
  std::string IfRange;
  int Status = 0;
  std::chrono::steady_clock::time_point Time;  // when it arrived
};

class TTestHttpServer {
 public:
  TTestHttpServer();
  /// The same server speaking https with that certificate and key (PEM files).
  TTestHttpServer(const std::string& certFile, const std::string& keyFile);
  ~TTestHttpServer();
  void Serve(const std::string& path, TServedFile file);
  std::string Url(const std::string& path) const;
  int Port() const { return FPort; }
  std::vector<TRequestLog> Requests();
  /// Most requests of `path` (of any path) that were answered at once. A request counts until
  /// its body is sent or a write finds the client gone: a connection the client closed early
  /// counts until the server's next write to it.
  int PeakConcurrent(const std::string& path);
  int PeakConcurrentAll();
  /// Requests of all files answered at once, as a server that allows each client so many
  /// connections (0 = any number): one beyond gets the file's BusyStatus and RetryAfter.
  void LimitConnections(int most);
  /// Body bytes sent so far (all requests).
  int64_t BytesSent() const { return FBytesSent.load(); }
 private:
  explicit TTestHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme);
  std::unique_ptr<httplib::Server> FServer;
  std::string FScheme;
  std::thread FThread;
  int FPort = 0;
  std::mutex FLock;
  std::map<std::string, std::shared_ptr<TServedFile>> FFiles;
  std::map<std::string, int> FDrops;
  std::map<std::string, int> FBrokenEnds;
  std::map<std::string, int> FActive;  // requests of a path being answered
  std::map<std::string, int> FPeak;
  int FActiveAll = 0;
  int FPeakAll = 0;
  int FMaxAll = 0;
  std::vector<TRequestLog> FLog;
  std::atomic<int64_t> FBytesSent{0};
};

/// A throwaway self-signed certificate for 127.0.0.1 made by the openssl program, with its key:
/// `certFile` also serves as the bundle a client trusts. False when it could not be made.
bool MakeLoopbackCertificate(const std::string& certFile, const std::string& keyFile);

/// A port on 127.0.0.1 where nothing listens (bound, then closed).
int ClosedPort();
/// Lower-case hex SHA-256 of bytes or of a file's content.
std::string Sha256Hex(const std::string& bytes);
/// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t size, uint32_t seed);
/// The current time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDateNow();

}  // namespace mvgb::test

namespace mvgb::test {

/// A bare TCP server on 127.0.0.1 for servers that break the protocol: for each connection it
/// reads the request head and writes whatever `answer` makes of it, then closes (with `reset`,
/// abortively: the client sees the connection reset instead of an orderly end).
class TRawServer {
 public:
  explicit TRawServer(std::function<std::string(const std::string& request)> answer, bool reset = false);
  ~TRawServer();
  std::string Url(const std::string& path) const;
 private:
  std::function<std::string(const std::string&)> FAnswer;
  int FListen = -1;
  int FPort = 0;
  bool FReset = false;
  std::atomic<bool> FQuit{false};
  std::thread FThread;
};

}  // namespace mvgb::test
