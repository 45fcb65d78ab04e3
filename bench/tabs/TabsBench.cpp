// Two measurements against the running box, each beside its reference in the same run:
//  1. "DownloadTask" round trips from this process through the core module to the box and back
//     (median, 99th percentile, requests per second over a fixed time), beside a bare Unix-socket
//     ping-pong between two processes, the two taking turns;
//  2. the time from the box's start until both start tabs have loaded their pages, beside a bare
//     Qt WebEngine window loading one page. The pages report their load event to this program's
//     web server, so both programs are timed the same way and carry no measuring code;
//  3. in the same runs, the memory of each program's whole process tree (PSS, the engine's helper
//     processes included) ten seconds after its start.
// Usage: tabs_bench [seconds per round-trip run] [start runs]   (needs an X display)
#include <httplib.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchWorld.h"
#include "ProcessTreeMemory.h"
#include "channel/PageApiChannel.h"
#include "channel/ReplyAreaPool.h"
#include "module/ModuleBinding.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

using Clock = std::chrono::steady_clock;
using mvgb::bench::NewWorld;
using mvgb::bench::TSite;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TStats {
  double median = 0, p99 = 0, perSecond = 0;
  size_t count = 0;
};

TStats Summarise(std::vector<double> us, double seconds) {
  TStats s;
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  s.median = us[us.size() / 2];
  s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  s.count = us.size();
  s.perSecond = static_cast<double>(us.size()) / seconds;
  return s;
}

/// Samples of one operation, gathered over one or more stretches of time.
struct TSamples {
  std::vector<double> us;
  double seconds = 0;
  bool failed = false;
  TStats Stats() const { return Summarise(us, seconds); }
};

/// Runs `once` repeatedly for the given seconds, adding each duration to `samples`.
template <class F>
void Collect(double seconds, TSamples& samples, F&& once) {
  const auto begin = Clock::now();
  const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (!samples.failed && Clock::now() < end) {
    const auto t0 = Clock::now();
    if (!once()) {
      samples.failed = true;
      break;
    }
    samples.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  samples.seconds += std::chrono::duration<double>(Clock::now() - begin).count();
}

template <class F>
TStats TimeFor(double seconds, F&& once) {
  TSamples samples;
  Collect(seconds, samples, once);
  return samples.Stats();
}

/// Two processes bouncing a 64-byte message over a Unix stream socket.
class TPingPong {
 public:
  TPingPong() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    FChild = fork();
    if (FChild == 0) {
      close(fds[0]);
      char buffer[64];
      while (read(fds[1], buffer, sizeof(buffer)) == static_cast<ssize_t>(sizeof(buffer)))
        if (write(fds[1], buffer, sizeof(buffer)) != static_cast<ssize_t>(sizeof(buffer))) break;
      _exit(0);
    }
    close(fds[1]);
    FFd = FChild > 0 ? fds[0] : -1;
    if (FFd < 0) close(fds[0]);
  }
  ~TPingPong() {
    if (FFd >= 0) close(FFd);
    if (FChild > 0) waitpid(FChild, nullptr, 0);
  }
  bool Once() {
    return FFd >= 0 && write(FFd, FBuffer, sizeof(FBuffer)) == static_cast<ssize_t>(sizeof(FBuffer)) &&
           read(FFd, FBuffer, sizeof(FBuffer)) == static_cast<ssize_t>(sizeof(FBuffer));
  }

 private:
  pid_t FChild = -1;
  int FFd = -1;
  char FBuffer[64] = "ping";
};

/// When the memory of a started program's process tree is read, counted from its start.
constexpr auto kMemoryAfter = std::chrono::seconds(10);

struct TStartSample {
  double ms = 0;     // start to every page loaded
  long pssKb = 0;    // the whole process tree, kMemoryAfter after the start
  int processes = 0;
};

std::optional<TStartSample> TimeStart(TSite& site, const std::vector<std::string>& argv,
                                      const std::set<std::string>& pages, bool withMemory = true) {
  site.Reset();
  const auto start = Clock::now();
  auto process = mvgb::os::Process::Spawn(argv);
  if (!process) return std::nullopt;
  std::optional<TStartSample> sample;
  if (site.WaitFor(pages, std::chrono::seconds(60))) {
    sample = TStartSample{Ms(Clock::now() - start)};
    if (withMemory) {
      std::this_thread::sleep_until(start + kMemoryAfter);
      const mvgb::bench::TTreeMemory tree = mvgb::bench::ProcessTreePss(process->Pid());
      sample->pssKb = tree.pssKb;
      sample->processes = tree.processes;
    }
  }
  process->Kill(9);
  process->Wait();
  return sample;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
    return 2;
  }
  if (!std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  char root[] = "/tmp/mvgb-tabs-bench-XXXXXX";
  if (!mkdtemp(root)) return 2;
  const std::string benchDir = mvgb::os::ExecutableDir();
  const std::string programDir = benchDir + "../bin/";
  const std::string box = programDir + "MvGameBox";
  const std::string bare = benchDir + "mvgb_bench_bare_browser";

  TSite site;
  const std::string deploy = std::string(root) + "/Deploy.ini";
  if (FILE* f = std::fopen(deploy.c_str(), "w")) {
    std::fprintf(f, "[Servers]\nContent=%s\nAccount=%s\nWebsite=%s/\n", site.Origin().c_str(), site.Origin().c_str(),
                 site.Origin().c_str());
    std::fclose(f);
  }
  setenv("MVGB_DEPLOY_INI", deploy.c_str(), 1);

  // 2. Start to both start tabs loaded, against a bare browser window loading one page.
  // 3. In the same runs, the memory of each whole process tree.
  std::vector<double> boxMs, bareMs, boxPssKb, barePssKb, boxProcesses, bareProcesses;
  int world = 0;
  NewWorld(root, world++);
  TimeStart(site, {bare, site.Origin() + "/warm/"}, {"/warm/"}, false);  // warm the caches once for both
  TimeStart(site, {box}, {"/v5/my/", "/v5/html/"}, false);
  for (int i = 0; i < runs; ++i) {
    NewWorld(root, world++);
    if (auto s = TimeStart(site, {bare, site.Origin() + "/v5/html/"}, {"/v5/html/"})) {
      bareMs.push_back(s->ms);
      barePssKb.push_back(static_cast<double>(s->pssKb));
      bareProcesses.push_back(s->processes);
    }
    NewWorld(root, world++);
    if (auto s = TimeStart(site, {box}, {"/v5/my/", "/v5/html/"})) {
      boxMs.push_back(s->ms);
      boxPssKb.push_back(static_cast<double>(s->pssKb));
      boxProcesses.push_back(s->processes);
    }
  }

  // 1. "DownloadTask" round trips against the running box, beside the bare ping-pong.
  NewWorld(root, world++);
  auto running = mvgb::os::Process::Spawn({box});
  if (!running) return 1;
  mvgb::module::TModuleBinding core(programDir, "MvCore");
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!mvgb::channel::FindBoxWindow() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  site.WaitFor({"/v5/my/", "/v5/html/"}, std::chrono::seconds(30));  // the box has settled
  // Both ends of each measured pair share one CPU: this thread, the box's main thread and the
  // ping-pong's child (which inherits it). Left to itself the scheduler sometimes spreads a pair
  // over two CPUs, and on a virtual machine every wake-up then waits for a halted CPU, which
  // measures the machine rather than the channel (see README.md).
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  if (cpu >= 0) CPU_SET(cpu, &one);
  const bool pinned = cpu >= 0 && sched_setaffinity(0, sizeof one, &one) == 0 &&
                      sched_setaffinity(running->Pid(), sizeof one, &one) == 0;
  // The round trips and the ping-pong take turns in short stretches, so that both see the same
  // load of a shared machine.
  std::string lastReply;
  TSamples channelSamples, pingPongSamples;
  {
    TPingPong pingPong;
    constexpr int kStretches = 20;
    for (int i = 0; i < kStretches; ++i) {
      Collect(seconds / kStretches, channelSamples, [&] {
        lastReply = core.CallApi("DownloadTask", "{}");
        return lastReply.find("\"count\"") != std::string::npos;
      });
      Collect(seconds / kStretches, pingPongSamples, [&] { return pingPong.Once(); });
    }
  }
  const TStats channel = channelSamples.failed ? TStats{} : channelSamples.Stats();
  const TStats pingPong = pingPongSamples.Stats();
  // Where the time goes: the steps of one request on their own.
  const double part = std::max(1.0, seconds / 5);
  const TStats find = TimeFor(part, [] { return mvgb::channel::FindBoxWindow().has_value(); });
  const TStats area = TimeFor(part, [] { return mvgb::channel::LendReplyArea() != nullptr; });
  const auto window = mvgb::channel::FindBoxWindow();
  const TStats send = TimeFor(part, [&] {
    return window && mvgb::channel::SendToBox(*window, R"({"apiName":"NoSuchRequest"})");
  });
  running->Kill(9);
  running->Wait();

  std::printf("DownloadTask round trip through the core module (%.0f s): median %.1f us, p99 %.1f us, %.0f requests/s\n",
              seconds, channel.median, channel.p99, channel.perSecond);
  std::printf("bare Unix-socket ping-pong           (%.0f s): median %.1f us, p99 %.1f us, %.0f round trips/s\n",
              seconds, pingPong.median, pingPong.p99, pingPong.perSecond);
  std::printf("ratio of medians %.2f (target at most 3)%s\n", pingPong.median > 0 ? channel.median / pingPong.median : 0,
              pinned ? "; each pair on one CPU" : "; the pairs could not be kept on one CPU");
  std::printf("  its steps alone (medians): find the box %.1f us, lend and return a reply area %.1f us, "
              "send a request the box ignores %.1f us\n",
              find.median, area.median, send.median);
  if (channel.count == 0) std::printf("  the box gave no reply: %s\n", lastReply.c_str());
  std::printf("start to both start tabs loaded: box %.0f ms, bare browser window with one page %.0f ms, "
              "ratio %.2f (target at most 1.2; %d runs)\n",
              Median(boxMs), Median(bareMs), Median(bareMs) > 0 ? Median(boxMs) / Median(bareMs) : 0, runs);
  std::printf("memory of the whole process tree (PSS) %.0f s after start: box %.1f MB in %.0f processes, "
              "bare browser window with one page %.1f MB in %.0f processes, ratio %.2f (target at most 1.2)\n",
              std::chrono::duration<double>(kMemoryAfter).count(), Median(boxPssKb) / 1024, Median(boxProcesses),
              Median(barePssKb) / 1024, Median(bareProcesses),
              Median(barePssKb) > 0 ? Median(boxPssKb) / Median(barePssKb) : 0);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);  // the private worlds of every run
  return channel.count > 0 && !boxMs.empty() && !bareMs.empty() ? 0 : 1;
}
