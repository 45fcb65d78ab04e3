// Soak of the page API channel: several processes send "DownloadTask" requests through the core
// module to a running box at a fixed total rate for a while, optionally beside senders that send
// a burst of requests and never read the answers. Reports the requests answered, the slowest
// answer and the box's memory (VmRSS of its main process) at the start, the end and its highest.
// Usage: tabs_soak [seconds] [processes] [requests per second in all] [stuck senders]
//        (defaults 60 4 1000 0; needs an X display)
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchWorld.h"
#include "channel/PageApiChannel.h"
#include "module/ModuleBinding.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/WindowMessagesInternal.h"
#include "text/Utf.h"

namespace {

using Clock = std::chrono::steady_clock;

/// What one sending process saw.
struct TSenderResult {
  long sent = 0, answered = 0;
  double slowestMs = 0, p99Ms = 0;
};

/// One sending process: `rate` requests a second on a fixed schedule for `seconds`.
int RunSender(double seconds, double rate, const std::string& resultPath) {
  // The core module is loaded from ../bin beside this program; exit code 2 tells main it could not
  // bind.
  mvgb::module::TModuleBinding core(mvgb::os::ExecutableDir() + "../bin/", "MvCore");
  if (!core.Bound()) return 2;
  // Request k is due at start + k*interval however long earlier calls took, and sleep_until on a
  // past time returns at once, so slow answers delay requests but do not lower the rate. At 250
  // requests a second the interval is 4 ms.
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  TSenderResult result;
  std::vector<double> ms;
  for (long k = 0;; ++k) {
    const auto next = start + k * interval;
    if (next >= end) break;
    std::this_thread::sleep_until(next);
    const auto t0 = Clock::now();
    const std::string reply = core.CallApi("DownloadTask", "{}");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    ++result.sent;
    // Only a reply containing the "count" key counts as answered.
    if (reply.find("\"count\"") != std::string::npos) ++result.answered;
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    result.slowestMs = ms.back();
    result.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
  // One line "sent answered slowest p99", read back by main in the same order.
  std::ofstream(resultPath) << result.sent << ' ' << result.answered << ' ' << result.slowestMs << ' ' << result.p99Ms
                            << '\n';
  return 0;
}

// atol skips the spaces after the 6-character "VmRSS:" prefix and stops at the unit; -1 when the
// process or the line is gone.
long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

/// A sender that sends `requests` requests the box ignores in one burst and never reads the
/// answers; its connection stays open until it is destroyed.
class TStuckSender {
 public:
  // Each frame is a header plus the request as UTF-16, its size in bytes; all copies go out in one
  // send loop that stops at the first failure, and nothing is ever read back.
  TStuckSender(const std::string& endpoint, int requests) : FFd(mvgb::os::wm::ConnectEndpoint(endpoint, std::nullopt)) {
    const std::u16string text = mvgb::text::Utf8ToUtf16(R"({"apiName":"NoSuchRequest"})");
    const auto size = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    const mvgb::os::wm::FrameHeader header{mvgb::os::wm::kFrameMagic, mvgb::os::wm::kSendFrame,
                                           mvgb::os::WM_COPYDATA, size, 0, 0};
    std::string frame(reinterpret_cast<const char*>(&header), sizeof header);
    frame.append(reinterpret_cast<const char*>(text.data()), size);
    std::string burst;
    for (int i = 0; i < requests; ++i) burst += frame;
    size_t done = 0;
    while (FFd >= 0 && done < burst.size()) {
      const ssize_t n = send(FFd, burst.data() + done, burst.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ~TStuckSender() {
    if (FFd >= 0) close(FFd);
  }
  TStuckSender(const TStuckSender&) = delete;
  TStuckSender& operator=(const TStuckSender&) = delete;

 private:
  int FFd;
};

}  // namespace

int main(int argc, char** argv) {
  // Sender mode: main spawns this same program with --sender, the seconds, its share of the rate
  // and its result file.
  if (argc == 5 && std::string(argv[1]) == "--sender") return RunSender(std::atof(argv[2]), std::atof(argv[3]), argv[4]);
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
  const int processes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const double rate = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 1000.0;
  const int stuckSenders = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
    return 2;
  }
  if (!std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  char root[] = "/tmp/mvgb-tabs-soak-XXXXXX";
  if (!mkdtemp(root)) return 2;
  const std::string benchDir = mvgb::os::ExecutableDir();
  mvgb::bench::TSite site;
  // The deploy file points all three servers at the local site; the environment variable set below
  // tells the box where it is.
  const std::string deploy = std::string(root) + "/Deploy.ini";
  if (FILE* f = std::fopen(deploy.c_str(), "w")) {
    std::fprintf(f, "[Servers]\nContent=%s\nAccount=%s\nWebsite=%s/\n", site.Origin().c_str(),
                 site.Origin().c_str(), site.Origin().c_str());
    std::fclose(f);
  }
  setenv("MVGB_DEPLOY_INI", deploy.c_str(), 1);
  // The XDG variables are set before the spawn so the box inherits the fresh world.
  mvgb::bench::NewWorld(root, 0);
  auto box = mvgb::os::Process::Spawn({benchDir + "../bin/MvGameBox"});
  if (!box) return 1;
  // Polls every 20 ms for up to 30 s for the box's window to appear.
  const auto settle = Clock::now() + std::chrono::seconds(30);
  while (!mvgb::channel::FindBoxWindow() && Clock::now() < settle)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto window = mvgb::channel::FindBoxWindow();
  if (!window) {
    std::fprintf(stderr, "the box did not start\n");
    box->Kill(9);
    box->Wait();
    return 1;
  }
  // The result is ignored: after 30 s the soak starts even if a page never reported.
  site.WaitFor({"/v5/my/", "/v5/html/"}, std::chrono::seconds(30));  // the box has settled

  std::vector<std::unique_ptr<TStuckSender>> stuck;
  // Stuck senders connect before the starting memory is read, so their load is already in
  // rssStart.
  for (int i = 0; i < stuckSenders; ++i) stuck.push_back(std::make_unique<TStuckSender>(window->path, 1000));
  const long rssStart = RssKiB(box->Pid());
  long rssHighest = rssStart;
  std::vector<mvgb::os::Process> senders;
  std::vector<std::string> results;
  for (int i = 0; i < processes; ++i) {
    results.push_back(std::string(root) + "/sender" + std::to_string(i));
    auto sender = mvgb::os::Process::Spawn({benchDir + "tabs_soak", "--sender", std::to_string(seconds),
                                            std::to_string(rate / processes), results.back()});
    if (sender) senders.push_back(std::move(*sender));
  }
  std::vector<long> rssSamples;  // every ten seconds
  const auto soakStart = Clock::now();
  // Senders are awaited in turn, reading memory once a second meanwhile; a sample is kept each
  // time the elapsed time passes the next 10 s mark (10, 20, 30 s ...).
  for (auto& sender : senders) {
    while (!sender.WaitFor(1000)) {
      const long rss = RssKiB(box->Pid());
      rssHighest = std::max(rssHighest, rss);
      if (Clock::now() - soakStart >= std::chrono::seconds(10) * (rssSamples.size() + 1)) rssSamples.push_back(rss);
    }
  }
  const long rssEnd = RssKiB(box->Pid());
  rssHighest = std::max(rssHighest, rssEnd);
  // Taken before the kill, so it tells whether the box survived the soak.
  const bool boxAlive = box->Running();
  // Destroying the stuck senders closes their connections before the box is killed.
  stuck.clear();
  box->Kill(9);
  box->Wait();

  TSenderResult all;
  for (const auto& path : results) {
    TSenderResult one;
    // A missing or unreadable result file is skipped, and its requests are then not counted as
    // sent.
    if (std::ifstream in(path); in >> one.sent >> one.answered >> one.slowestMs >> one.p99Ms) {
      all.sent += one.sent;
      all.answered += one.answered;
      all.slowestMs = std::max(all.slowestMs, one.slowestMs);
      // The maximum of per-process 99th percentiles, not a percentile over all requests.
      all.p99Ms = std::max(all.p99Ms, one.p99Ms);
    }
  }
  std::printf("%d processes, %.0f requests/s in all, %.0f s, %d stuck senders holding 1000 unread answers each\n",
              processes, rate, seconds, stuckSenders);
  std::printf("requests sent %ld, answered %ld (%.2f%%); slowest answer %.1f ms; highest 99th percentile of a "
              "process %.1f ms\n",
              all.sent, all.answered, all.sent ? 100.0 * static_cast<double>(all.answered) / static_cast<double>(all.sent) : 0.0,
              all.slowestMs, all.p99Ms);
  std::printf("box memory (VmRSS): start %.1f MiB, end %.1f MiB, highest %.1f MiB; box %s\n", rssStart / 1024.0,
              rssEnd / 1024.0, rssHighest / 1024.0, boxAlive ? "still running" : "ENDED");
  std::printf("box memory every 10 s (MiB):");
  for (const long rss : rssSamples) std::printf(" %.1f", rss / 1024.0);
  std::printf("\n");
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  // Success needs at least one request, every request answered and the box still running.
  return all.sent > 0 && all.answered == all.sent && boxAlive ? 0 : 1;
}
