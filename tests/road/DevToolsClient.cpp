// A WebSocket (RFC 6455) client just big enough for one request and its answer per connection:
// the upgrade handshake, one masked text frame out, text frames in until the answer's id.
#include "DevToolsClient.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace mvgb::test {

namespace {

class TSocket {
 public:
  explicit TSocket(int port) : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FFd >= 0 && connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) Close();
  }
  ~TSocket() { Close(); }
  bool Ok() const { return FFd >= 0; }
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (Ok() && done < bytes.size()) {
      // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
      // which would end the test process.
      const ssize_t n = send(FFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return Ok();
  }
  // Exactly `size` bytes; false on a closed connection or after 20 s without data.
  bool Read(std::string& out, size_t size) {
    out.clear();
    char buf[65536];
    while (Ok() && out.size() < size) {
      pollfd p{FFd, POLLIN, 0};
      // The 20 s limit applies to each wait for data, not to the whole read.
      if (poll(&p, 1, 20000) <= 0) return false;
      // Asks only for the bytes still missing, so bytes of the following frame stay in the socket
      // for the next call.
      const ssize_t n = recv(FFd, buf, std::min(sizeof(buf), size - out.size()), 0);
      if (n <= 0) return false;
      out.append(buf, static_cast<size_t>(n));
    }
    return out.size() == size;
  }
 private:
  void Close() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
  }
  int FFd;
};

// Builds one unfragmented, masked text frame. The payload length uses 7, 16 or 64 bits, the longer
// forms big-endian. E.g. a 300-byte payload starts 0x81, 0xFE, 0x01, 0x2C, followed by the 4 mask
// bytes and the masked payload.
std::string TextFrame(const std::string& payload) {
  std::string frame;
  frame += static_cast<char>(0x81);  // FIN, text
  const size_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  }
  // Frames from a client must be masked. Each payload byte is XORed with mask[i % 4].
  std::random_device random;
  char mask[4];
  for (char& m : mask) m = static_cast<char>(random() & 0xFF);
  frame.append(mask, 4);
  for (size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

// The next whole message (continuation frames joined); nullopt when the connection fails.
std::optional<std::string> ReadMessage(TSocket& socket) {
  std::string message, head, ext, payload;
  for (;;) {
    if (!socket.Read(head, 2)) return std::nullopt;
    const bool fin = head[0] & 0x80;
    const int opcode = head[0] & 0x0F;
    // In the second byte, the low 7 bits give the length directly; 126 means a 2-byte length
    // follows and 127 means an 8-byte length follows.
    uint64_t length = static_cast<uint8_t>(head[1]) & 0x7F;
    if (length >= 126) {
      if (!socket.Read(ext, length == 126 ? 2 : 8)) return std::nullopt;
      length = 0;
      for (const char c : ext) length = (length << 8) | static_cast<uint8_t>(c);
    }
    if (!socket.Read(payload, length)) return std::nullopt;  // a server's frames are not masked
    if (opcode == 0x8) return std::nullopt;                  // closed
    // Frames of any other opcode (ping, pong, binary) are read off the stream and dropped without
    // a reply.
    if (opcode == 0x1 || opcode == 0x0) message += payload;
    if (fin && (opcode == 0x1 || opcode == 0x0)) return message;
  }
}

}  // namespace

// Queries the DevTools HTTP endpoint, keeps only entries of type "page", and keeps the socket URL
// from "/devtools/" on. A reply that is missing, not 200 or not parseable gives an empty list.
std::vector<TDevToolsPage> TDevTools::Pages() const {
  httplib::Client client("127.0.0.1", FPort);
  client.set_connection_timeout(5);
  auto reply = client.Get("/json/list");
  std::vector<TDevToolsPage> pages;
  if (!reply || reply->status != 200) return pages;
  for (const text::Json& p : text::ParseJson(reply->body).value_or(text::Json::array())) {
    if (text::JsonString(p, "type") != "page") continue;
    const std::string socketUrl = text::JsonString(p, "webSocketDebuggerUrl");
    const auto path = socketUrl.find("/devtools/");
    if (path == std::string::npos) continue;
    pages.push_back({text::JsonString(p, "id"), text::JsonString(p, "url"), text::JsonString(p, "title"),
                     socketUrl.substr(path)});
  }
  return pages;
}

// Returns the first page in /json/list order whose URL contains `part`.
std::optional<TDevToolsPage> TDevTools::FindPage(const std::string& part) const {
  for (const auto& page : Pages())
    if (page.Url.find(part) != std::string::npos) return page;
  return std::nullopt;
}

// Opens a new connection for each call: upgrade handshake, one Runtime.evaluate request with id 1,
// then frames until the reply with that id arrives.
std::optional<text::Json> TDevTools::Evaluate(const TDevToolsPage& page, const std::string& expression) const {
  TSocket socket(FPort);
  if (!socket.Ok()) return std::nullopt;
  const std::string upgrade = "GET " + page.SocketPath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(FPort) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: bXZnYi1yb2FkLXRlc3Q=\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!socket.Send(upgrade)) return std::nullopt;
  std::string answer, byte;
  // Reads one byte at a time so that no byte of a frame sent right after the blank line is taken
  // into the header text.
  while (answer.find("\r\n\r\n") == std::string::npos) {
    if (!socket.Read(byte, 1)) return std::nullopt;
    answer += byte;
  }
  if (answer.rfind("HTTP/1.1 101", 0) != 0) return std::nullopt;

  const text::Json request = {{"id", 1},
                              {"method", "Runtime.evaluate"},
                              {"params", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}}};
  if (!socket.Send(TextFrame(text::WriteCompact(request)))) return std::nullopt;
  for (;;) {
    const auto message = ReadMessage(socket);
    if (!message) return std::nullopt;
    const auto reply = text::ParseJson(*message);
    if (!reply || !reply->is_object() || reply->value("id", 0) != 1) continue;  // an event
    const text::Json* result = reply->contains("result") ? &(*reply)["result"] : nullptr;
    // A thrown exception in the page, or a reply without a result, gives nullopt.
    if (!result || result->contains("exceptionDetails") || !result->contains("result")) return std::nullopt;
    // Yields the "value" field, or a null Json when the result has none.
    return (*result)["result"].value("value", text::Json());
  }
}

}  // namespace mvgb::test
