// Times the box's start-up against a minimal Qt Widgets window: spawn, wait for the window of the
// expected title to be mapped (X11 MapNotify on the root window), then read the resident memory
// one second later. Prints medians and ratios.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the window's _NET_WM_NAME as UTF8_STRING and returns it, or an empty string when the read
// does not succeed or returns no data; Measure compares the result byte for byte with the expected
// title.
std::string WindowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 is counted in 32-bit units, so up to 4096 bytes of title are read, and passing
  // False leaves the property on the window.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success && data) {
    // For an 8-bit format, count is the number of bytes, so the title is taken by length and no
    // terminator is needed.
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Scans /proc/<pid>/status for the VmRSS line and returns its value in kB, or -1 when the process
// is gone or has no such line.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

/// True when the process has the browser engine's core library mapped.
bool CarriesEngine(pid_t pid) {
  // Any mapped path that contains the library's name counts, whatever its version suffix.
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libQt6WebEngineCore") != std::string::npos) return true;
  return false;
}

// ms runs from just before the spawn to the first matching MapNotify, rssKb is read one second
// later (-1 if unreadable), and carriesEngine comes from the maps check at that same moment.
struct Sample {
  double ms;
  long rssKb;
  bool carriesEngine;
};

// One start: spawn, wait for the mapped window with `title`, settle, read memory, end it.
std::optional<Sample> Measure(Display* display, const std::vector<std::string>& argv, const std::string& title) {
  // Substructure events on the root report the mapping of every top-level window of every client.
  // Selecting them before the spawn means the child's map cannot be missed.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);  // drop events of earlier runs
  // The clock starts before Spawn, so process creation is part of the measured time.
  const auto start = Clock::now();
  auto process = mvgb::os::Process::Spawn(argv);
  if (!process) return std::nullopt;
  std::optional<double> shownMs;
  // After 30 s without a matching window the sample stays empty, but the process is still killed
  // and reaped below.
  while (!shownMs && Clock::now() - start < std::chrono::seconds(30)) {
    // All queued events are drained before sleeping, and each MapNotify costs one title round trip
    // to the server.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      // Windows of other clients mapped in the meantime are skipped because their titles differ.
      if (event.type == MapNotify && WindowTitle(display, event.xmap.window) == title)
        shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // The 500 µs nap keeps the poll from spinning and sets the timing resolution to about half a
    // millisecond.
    if (!shownMs) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::optional<Sample> sample;
  if (shownMs) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sample = Sample{*shownMs, ResidentKb(process->Pid()), CarriesEngine(process->Pid())};
  }
  // The process is killed and reaped on both success and timeout, so no run leaves a process
  // behind for the next one.
  process->Kill(SIGKILL);
  process->Wait();
  return sample;
}

// Takes a copy, sorts it and returns the upper middle element: {3,1,4,2} sorts to 1,2,3,4 and
// gives v[2] = 3. An empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument 7 runs are made. An argument of "0" or a non-number gives atoi 0, which
  // max raises to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
    return 2;
  }
  // A private world: the box is always a first instance and writes nothing of the user's.
  char world[] = "/tmp/mvgb-bench-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so world holds the real folder name afterwards.
  if (!mkdtemp(world)) return 2;
  for (const char* sub : {"config", "data", "runtime", "cache"})
    mvgb::os::ForceDirectories(std::string(world) + "/" + sub);
  // These variables are set before any spawn, so every measured program inherits them.
  setenv("XDG_CONFIG_HOME", (std::string(world) + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (std::string(world) + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (std::string(world) + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (std::string(world) + "/runtime").c_str(), 1);

  // The paths are joined without a separator, so ExecutableDir's result is expected to end in one.
  const std::string benchDir = mvgb::os::ExecutableDir();
  const std::string box = benchDir + "../bin/MvGameBox";
  const std::string minimal = benchDir + "mvgb_bench_minimal_window";
  const std::string engine = benchDir + "mvgb_bench_minimal_engine_window";
  std::vector<double> boxMs, boxKb, minMs, minKb, textMs, textKb, engMs, engKb;
  // The results of both warm-up starts are thrown away.
  Measure(display, {minimal}, "mvgb-bench-minimal");  // warm the caches once for both
  Measure(display, {box}, "米沃游戏盒");
  // Each iteration starts the four programs in turn, so a change in system load falls on all of
  // them alike.
  for (int i = 0; i < runs; ++i) {
    if (auto s = Measure(display, {minimal}, "mvgb-bench-minimal")) {
      minMs.push_back(s->ms);
      minKb.push_back(static_cast<double>(s->rssKb));
    }
    if (auto s = Measure(display, {minimal, "--label"}, "mvgb-bench-minimal")) {
      textMs.push_back(s->ms);
      textKb.push_back(static_cast<double>(s->rssKb));
    }
    // The engine window is built from the same source as the minimal window, so it carries the
    // same title.
    if (auto s = Measure(display, {engine}, "mvgb-bench-minimal")) {
      // The floor only counts when it pays for loading the engine as the box does.
      if (!s->carriesEngine) {
        std::fprintf(stderr, "the engine window does not carry the browser engine\n");
        // A single run whose engine window lacks the engine ends the whole benchmark with exit
        // code 1.
        return 1;
      }
      engMs.push_back(s->ms);
      engKb.push_back(static_cast<double>(s->rssKb));
    }
    if (auto s = Measure(display, {box}, "米沃游戏盒")) {
      boxMs.push_back(s->ms);
      boxKb.push_back(static_cast<double>(s->rssKb));
    }
  }
  XCloseDisplay(display);
  // An empty list means every run of that program failed. The check comes before the medians
  // because Median of an empty list gives 0, and every ratio would then divide by zero.
  if (boxMs.empty() || minMs.empty() || textMs.empty() || engMs.empty()) {
    std::fprintf(stderr, "a window never appeared\n");
    return 1;
  }
  std::printf("runs: %d\n", runs);
  std::printf("against a blank window in a program carrying the browser engine (the box's floor):\n");
  // For example, a box median of 390 ms against an engine window median of 300 ms prints 1.30,
  // exactly the target.
  std::printf("start to shown   box %8.1f ms   engine window %8.1f ms   ratio %.2f (target at most 1.3)\n",
              Median(boxMs), Median(engMs), Median(boxMs) / Median(engMs));
  std::printf("memory (VmRSS)   box %8.0f KB   engine window %8.0f KB   ratio %.2f\n", Median(boxKb),
              Median(engKb), Median(boxKb) / Median(engKb));
  std::printf("against a minimal Qt Widgets window:\n");
  std::printf("start to shown   box %8.1f ms   minimal window %8.1f ms   ratio %.2f\n", Median(boxMs),
              Median(minMs), Median(boxMs) / Median(minMs));
  std::printf("memory (VmRSS)   box %8.0f KB   minimal window %8.0f KB   ratio %.2f\n", Median(boxKb),
              Median(minKb), Median(boxKb) / Median(minKb));
  std::printf("against the same window with one line of Chinese text:\n");
  std::printf("start to shown   box %8.1f ms   window with text %8.1f ms   ratio %.2f\n", Median(boxMs),
              Median(textMs), Median(boxMs) / Median(textMs));
  std::printf("memory (VmRSS)   box %8.0f KB   window with text %8.0f KB   ratio %.2f\n", Median(boxKb),
              Median(textKb), Median(boxKb) / Median(textKb));
  std::printf("the minimal window in a program carrying the browser engine (shared GL contexts):\n");
  std::printf("start to shown   engine window %8.1f ms   minimal window %8.1f ms   ratio %.2f\n", Median(engMs),
              Median(minMs), Median(engMs) / Median(minMs));
  std::printf("memory (VmRSS)   engine window %8.0f KB   minimal window %8.0f KB   ratio %.2f\n", Median(engKb),
              Median(minKb), Median(engKb) / Median(minKb));
  return 0;
}
