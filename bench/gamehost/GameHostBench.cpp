// A browser game in the box against a bare browser window, in one run:
//  1. time: from the "FlashGame" request (sent through the core module, as a portal page's request
//     is) until the game page's load event has fired inside its tab, that is, the page has
//     reported its load event and its window sits inside the box, mapped; against a bare Qt
//     WebEngine window (mvgb_bench_bare_browser) from its start until the same page reports its
//     load event;
//  2. memory: the proportional set size (Pss of /proc/<pid>/smaps_rollup) of the whole game host
//     process tree (PlayGame and the browser engine's processes under it), against the bare
//     window's tree, both some seconds after the load.
// Runs alternate between the two. Usage: gamehost_bench [runs]   (needs an X display)
#include <httplib.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tabs/BenchWorld.h"
#include "module/ModuleBinding.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "text/Json.h"

namespace {

using Clock = std::chrono::steady_clock;
using mvgb::bench::NewWorld;
using mvgb::bench::TSite;

constexpr auto kSettle = std::chrono::seconds(3);  // after the load, before memory is read

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

/// Parent of every live process.
std::map<pid_t, pid_t> Parents() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) parents[std::stoi(name)] = parent;
  }
  return parents;
}

/// A process and every process below it.
std::vector<pid_t> Tree(pid_t root) {
  const std::map<pid_t, pid_t> parents = Parents();
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

std::string Command(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

/// Sum of Pss over a process tree, in KiB.
long TreePssKiB(pid_t root) {
  long total = 0;
  for (const pid_t pid : Tree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    std::string unit;
    while (rollup >> key) {
      if (key == "Pss:" && rollup >> value >> unit) {
        total += value;
        break;
      }
      rollup.ignore(1 << 20, '\n');
    }
  }
  return total;
}

/// Waits until `done` answers true, polling every few milliseconds; false after the time-out.
bool PollUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/// The X server's view: whether a window of that title sits inside another program's window
/// (not a child of the root any more) and is mapped.
class TXView {
 public:
  TXView() : FConnection(xcb_connect(nullptr, nullptr)) {}
  ~TXView() { xcb_disconnect(FConnection); }
  bool Ok() const { return !xcb_connection_has_error(FConnection); }

  bool EmbeddedAndMapped(const std::string& title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    std::vector<std::pair<xcb_window_t, int>> pending{{root, 0}};
    while (!pending.empty()) {
      const auto [window, depth] = pending.back();
      pending.pop_back();
      // The toolkit adds the program's name to the title (" — PlayGame").
      if (depth >= 2 && Title(window).rfind(title, 0) == 0) return Viewable(window);
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr);
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) pending.push_back({children[i], depth + 1});
      std::free(tree);
    }
    return false;
  }

 private:
  std::string Title(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string title;
    if (reply) title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                            static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return title;
  }
  bool Viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        FConnection, xcb_get_window_attributes(FConnection, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }
  xcb_connection_t* FConnection;
};

struct TSample {
  double ms = 0;
  long pssKiB = 0;
};

/// Whether a process still runs (an ended one its parent has not reaped yet does not).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

/// Ends a process tree and waits until none of it runs.
void EndTree(pid_t root) {
  const std::vector<pid_t> tree = Tree(root);
  for (const pid_t pid : tree) kill(pid, SIGKILL);
  PollUntil([&] { return std::none_of(tree.begin(), tree.end(), Alive); }, std::chrono::seconds(20));
}

std::optional<TSample> BareRun(TSite& site, const std::string& bare, const std::string& path) {
  site.Reset();
  const auto start = Clock::now();
  auto process = mvgb::os::Process::Spawn({bare, site.Origin() + path});
  if (!process) return std::nullopt;
  std::optional<TSample> sample;
  if (site.WaitFor({path}, std::chrono::seconds(60))) {
    sample = TSample{Ms(Clock::now() - start), 0};
    std::this_thread::sleep_for(kSettle);
    sample->pssKiB = TreePssKiB(process->Pid());
  }
  EndTree(process->Pid());
  process->Wait();
  return sample;
}

std::optional<TSample> BoxRun(TSite& site, TXView& x, mvgb::module::TModuleBinding& core, pid_t box,
                              const std::string& path, const std::string& title) {
  site.Reset();
  mvgb::text::Json request = mvgb::text::Json::object();
  request["type"] = "FlashGame";
  request["title"] = title;
  request["url"] = site.Origin() + path;
  const auto start = Clock::now();
  core.CallApi("OpenTab", mvgb::text::WriteCompact(request));
  std::optional<TSample> sample;
  if (site.WaitFor({path}, std::chrono::seconds(60)) &&
      PollUntil([&] { return x.EmbeddedAndMapped(title); }, std::chrono::seconds(60)))
    sample = TSample{Ms(Clock::now() - start), 0};
  pid_t host = 0;
  for (const pid_t pid : Tree(box))
    if (Command(pid) == "PlayGame") host = pid;
  if (sample) {
    std::this_thread::sleep_for(kSettle);
    sample->pssKiB = host > 0 ? TreePssKiB(host) : 0;
    if (host <= 0) sample.reset();
  }
  if (host > 0) EndTree(host);  // the box keeps an empty tab
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
    return 2;
  }
  if (!std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  char root[] = "/tmp/mvgb-gamehost-bench-XXXXXX";
  if (!mkdtemp(root)) return 2;
  const std::string benchDir = mvgb::os::ExecutableDir();
  const std::string programDir = benchDir + "../bin/";
  const std::string bare = benchDir + "mvgb_bench_bare_browser";

  TSite site;
  const std::string deploy = std::string(root) + "/Deploy.ini";
  if (FILE* f = std::fopen(deploy.c_str(), "w")) {
    std::fprintf(f, "[Servers]\nContent=%s\nAccount=%s\nWebsite=%s/\n", site.Origin().c_str(), site.Origin().c_str(),
                 site.Origin().c_str());
    std::fclose(f);
  }
  setenv("MVGB_DEPLOY_INI", deploy.c_str(), 1);
  NewWorld(root, 0);
  TXView x;
  if (!x.Ok()) return 2;

  auto box = mvgb::os::Process::Spawn({programDir + "MvGameBox"});
  if (!box) return 1;
  mvgb::module::TModuleBinding core(programDir, "MvCore");
  if (!site.WaitFor({"/v5/my/", "/v5/html/"}, std::chrono::seconds(60))) {  // the box has settled
    std::fprintf(stderr, "the box did not load its start tabs\n");
    box->Kill(9);
    box->Wait();
    return 1;
  }
  BareRun(site, bare, "/games/warm.html");  // warms the caches once for both
  BoxRun(site, x, core, box->Pid(), "/games/warm-box.html", "warm");

  std::vector<double> boxMs, bareMs, boxPss, barePss;
  for (int i = 0; i < runs; ++i) {
    const std::string path = "/games/game" + std::to_string(i) + ".html";
    if (auto s = BareRun(site, bare, path)) {
      bareMs.push_back(s->ms);
      barePss.push_back(static_cast<double>(s->pssKiB));
    }
    // Another address than the bare run's (and each time: a tab already showing one is only selected).
    const std::string boxPath = "/games/box-game" + std::to_string(i) + ".html";
    if (auto s = BoxRun(site, x, core, box->Pid(), boxPath, "bench-game-" + std::to_string(i))) {
      boxMs.push_back(s->ms);
      boxPss.push_back(static_cast<double>(s->pssKiB));
    }
  }
  box->Kill(9);
  box->Wait();
  for (const pid_t pid : Tree(getpid()))
    if (pid != getpid() && Command(pid) == "PlayGame") EndTree(pid);

  std::printf("\"FlashGame\" request to the game page loaded inside its tab: median %.0f ms (%zu of %d runs)\n",
              Median(boxMs), boxMs.size(), runs);
  std::printf("bare browser window from its start to the same page loaded:  median %.0f ms (%zu of %d runs)\n",
              Median(bareMs), bareMs.size(), runs);
  std::printf("time ratio %.2f (target at most 1.3)\n", Median(bareMs) > 0 ? Median(boxMs) / Median(bareMs) : 0);
  std::printf("memory of the game host's process tree (Pss): median %.1f MiB; bare window's tree %.1f MiB; "
              "ratio %.2f (target at most 1.1)\n",
              Median(boxPss) / 1024, Median(barePss) / 1024,
              Median(barePss) > 0 ? Median(boxPss) / Median(barePss) : 0);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return !boxMs.empty() && !bareMs.empty() ? 0 : 1;
}
