// Round trip of a SendMessage carrying 1 KiB from another process, against a bare Unix-socket
// ping-pong of the same size between two processes, measured in the same run.
//   platform_messaging_bench [rounds]
// Prints median and 99th percentile of each and the ratios (message / bare).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/WindowMessages.h"

using namespace mvgb::os;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kPayload = 1024;

// Loops because one read may return fewer bytes than asked; EINTR retries, while end of stream (0)
// or any other error returns false, so a short buffer is never reported as a full one.
bool ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL makes a write to a closed peer fail with an error return instead of raising SIGPIPE
// and ending the process.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct Stats {
  double median, p99, p999;
  size_t overMs;  // round trips longer than a millisecond (the machine took the CPU away)
};

// Takes its own copy and sorts it; at(perMille) picks index size*perMille/1000, clamped to the
// last element, so 5,000 samples give the median at 2500, p99 at 4950 and p99.9 at 4995. overMs
// counts samples strictly above 1000 us via upper_bound.
Stats Summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  const auto at = [&](size_t perMille) { return us[std::min(us.size() - 1, us.size() * perMille / 1000)]; };
  return {at(500), at(990), at(999),
          static_cast<size_t>(us.end() - std::upper_bound(us.begin(), us.end(), 1000.0))};
}

// The bare server: accepts one client and answers every `kPayload` bytes with `answer` bytes.
[[noreturn]] void ServeBare(int listener, size_t answer) {
  // If accept fails, fd is negative and the loop never runs. The buffer holds the larger of the
  // two sizes so both the read and the answer fit. The loop ends when the client closes, making
  // ReadAll false.
  const int fd = accept(listener, nullptr, nullptr);
  std::vector<char> buffer(std::max(kPayload, answer));
  while (fd >= 0 && ReadAll(fd, buffer.data(), kPayload) && WriteAll(fd, buffer.data(), answer)) {
  }
  _exit(0);
}

std::vector<double> RunBare(const std::string& path, size_t answer, int rounds) {
  // bind fails when the path already exists, so a socket file left by the previous part is removed
  // first.
  unlink(path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and at most size-1 bytes are copied, so sun_path stays terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 4) != 0) {
    std::perror("bare listen");
    std::exit(1);
  }
  // The child inherits the listener, and the parent drops its copy. Because listen already ran,
  // the parent's connect queues even if the child has not reached accept yet.
  const pid_t server = fork();
  if (server == 0) ServeBare(listener, answer);
  close(listener);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("bare connect");
    std::exit(1);
  }
  std::vector<char> ping(kPayload, 'p'), pong(answer);
  std::vector<double> us;
  // The first rounds/10 trips warm up and are not recorded: for 5,000 rounds, i starts at -500.
  for (int i = -rounds / 10; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!WriteAll(fd, ping.data(), ping.size()) || !ReadAll(fd, pong.data(), pong.size())) {
      std::fprintf(stderr, "bare round trip failed\n");
      std::exit(1);
    }
    if (i >= 0) us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Closing makes the server's ReadAll fail, so it exits and waitpid returns.
  close(fd);
  waitpid(server, nullptr, 0);
  unlink(path.c_str());
  return us;
}

std::vector<double> RunMessages(int rounds) {
  // The child reports over this pipe whether its endpoint is valid, so FindWindow runs only after
  // registration.
  int ready[2];
  if (pipe(ready) != 0) std::exit(1);
  const pid_t owner = fork();
  if (owner == 0) {
    // Returning the received size lets the sender check that the whole payload arrived.
    MessageEndpoint window("TBench", "bench", [](const WindowMessage& m) -> int64_t {
      return static_cast<int64_t>(m.data.size());
    });
    const char ok = window.Valid() ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    window.Run(-1);
    _exit(0);
  }
  char ok = 0;
  if (read(ready[0], &ok, 1) != 1 || !ok) {
    std::fprintf(stderr, "endpoint did not start\n");
    std::exit(1);
  }
  auto window = FindWindow("TBench", "bench");
  if (!window) std::exit(1);
  const std::vector<uint8_t> payload(kPayload, 'p');
  std::vector<double> us;
  for (int i = -rounds / 10; i < rounds; ++i) {
    const auto start = Clock::now();
    if (SendMessage(*window, WM_COPYDATA, 0, 0, payload) != static_cast<int64_t>(kPayload)) {
      std::fprintf(stderr, "SendMessage failed\n");
      std::exit(1);
    }
    if (i >= 0) us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // The child stays in Run until this SIGTERM ends it.
  kill(owner, SIGTERM);
  waitpid(owner, nullptr, 0);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  // At least 100 rounds, split into four parts of rounds/4 per measurement.
  const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  const std::string barePath = RuntimeDir() + "/bench-bare-" + std::to_string(getpid());
  // Interleave the runs so that a change in machine load hits all of them alike.
  std::vector<double> bareEcho, bareSmall, messages;
  for (int part = 0; part < 4; ++part) {
    auto a = RunBare(barePath, kPayload, rounds / 4);
    // An 8-byte answer matches the size of the int64_t result SendMessage returns, isolating the
    // cost of the reply's size.
    auto b = RunBare(barePath, sizeof(int64_t), rounds / 4);
    auto c = RunMessages(rounds / 4);
    bareEcho.insert(bareEcho.end(), a.begin(), a.end());
    bareSmall.insert(bareSmall.end(), b.begin(), b.end());
    messages.insert(messages.end(), c.begin(), c.end());
  }
  const Stats echo = Summarise(bareEcho), small = Summarise(bareSmall), msg = Summarise(messages);
  std::printf("round trips: %zu each, payload %zu bytes\n", messages.size(), kPayload);
  const auto print = [](const char* what, const Stats& s) {
    std::printf("%-38s median %7.2f us  p99 %8.2f us  p99.9 %8.2f us  >1ms: %zu\n", what, s.median, s.p99, s.p999,
                s.overMs);
  };
  print("SendMessage (WM_COPYDATA, 1 KiB)", msg);
  print("bare socket, 1 KiB ping / 1 KiB pong", echo);
  print("bare socket, 1 KiB ping / 8 B pong", small);
  // A ratio above 1 is the overhead of SendMessage over a bare socket round trip.
  std::printf("ratio vs 1 KiB pong: median %.2fx  p99 %.2fx\n", msg.median / echo.median, msg.p99 / echo.p99);
  std::printf("ratio vs 8 B pong:   median %.2fx  p99 %.2fx\n", msg.median / small.median, msg.p99 / small.p99);
  return 0;
}
