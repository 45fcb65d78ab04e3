// The box's download manager measured as a real process, in a private world (program folder
// copy, XDG folders, HOME):
//   1. CPU time of the box over 10 simultaneous downloads handed to the settled box as links of
//      second starts (counted from the first link to the last byte; the ratio over the whole
//      life of the box, start-up and start tabs included, is shown beside it), against
//      engine_fetch moving the same files with the same engine alone;
//   2. start to window shown with 1,000 restored download rows against an empty list.
// Usage: box_downloads_bench <base url> <file count> <bytes per file> <downloads folder> [runs]
// The files are <base url>/g<i>.bin; the caller serves them (see run.sh).
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "contracts/MvConfigApi.h"
#include "platform/BStr.h"
#include "platform/Interface.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "text/Base64.h"

// posix_spawn in EngineDownloads passes this environment on, so engine_fetch sees the private HOME
// and XDG folders set in main.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// A window counts as the box's main window only when its _NET_WM_NAME equals these bytes exactly.
const std::string kTitle = "米沃游戏盒";

struct TProcStat {
  int ppid = 0;
  double cpu = 0;       // user + system of the process itself, seconds
  double children = 0;  // of its ended and waited-for children
};

// Splits at the last ')' because the command name in parentheses may itself contain spaces or ')';
// close + 2 skips the ") ". Returns nothing when the process has vanished or the line has fewer
// than 15 fields after the name.
std::optional<TProcStat> ReadStat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string word; rest >> word;) f.push_back(word);
  if (f.size() < 15) return std::nullopt;
  // After the name: state(0) ppid(1) ... utime(11) stime(12) cutime(13) cstime(14).
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  TProcStat s;
  s.ppid = std::atoi(f[1].c_str());
  // Clock ticks are converted to seconds: for example, utime 230 plus stime 20 with 100 ticks per
  // second gives 2.5 s.
  s.cpu = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
  // cutime and cstime grow only when the process waits for an ended child, so an ended child that
  // has not yet been reaped is not counted here.
  s.children = (std::atof(f[13].c_str()) + std::atof(f[14].c_str())) / tick;
  return s;
}

/// The process and all its living descendants.
std::vector<int> Tree(int root) {
  // Takes a snapshot of every process's parent, then collects the root's descendants
  // breadth-first. Processes that end during the scan are skipped, and a descendant whose parent
  // has already ended (and which is therefore attached elsewhere) is not found.
  std::map<int, int> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto s = ReadStat(std::atoi(name.c_str()))) parent[std::atoi(name.c_str())] = s->ppid;
  }
  std::vector<int> tree = {root};
  // The loop uses an index because push_back may move the vector's storage. Grandchildren are
  // found when their parent's turn comes.
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parent)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

struct TCpu {
  double main = 0;  // the box process alone
  double tree = 0;  // with its helpers, living and ended
};

// main is the box's own user plus system time. tree adds, for each living member, its own time
// plus that of its reaped children, so a helper that has ended is counted once, through its
// parent.
TCpu TreeCpu(int root) {
  TCpu cpu;
  for (const int pid : Tree(root))
    if (auto s = ReadStat(pid)) {
      if (pid == root) cpu.main = s->cpu;
      cpu.tree += s->cpu + s->children;
    }
  return cpu;
}

// std::system returns 0 only when the shell ran and the command exited with status 0.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string WindowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success && data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// program and downloads end in a separator, so file names are appended to them directly. db is the
// Data.db inside the program copy, and Sql writes it directly.
struct TWorld {
  std::string root, program, downloads, db;
};

/// A started box; Shown() waits for its main window to be mapped.
class TBox {
 public:
  // Selects root map events and discards anything pending before the spawn, so Shown sees only
  // maps that follow this start. FStart is taken before Spawn.
  TBox(Display* display, const TWorld& world) : FDisplay(display) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    FStart = Clock::now();
    // A failed spawn leaves FProcess empty: Started() then returns false, and Pid() must not be
    // called.
    FProcess = mvgb::os::Process::Spawn({world.program + "MvGameBox"});
  }
  ~TBox() {
    if (!FProcess) return;
    // The tree is collected before any kill, since once the box dies its children are no longer
    // its descendants and would escape. Wait reaps only the box itself.
    const std::vector<int> tree = Tree(FProcess->Pid());
    for (const int pid : tree) kill(pid, SIGKILL);
    FProcess->Wait();
  }
  bool Started() const { return FProcess.has_value(); }
  int Pid() const { return FProcess->Pid(); }
  // Returns the milliseconds from FStart to the first MapNotify of a window titled kTitle. The 60
  // s limit counts from construction, not from this call.
  std::optional<double> Shown() {
    while (Clock::now() - FStart < std::chrono::seconds(60)) {
      while (XPending(FDisplay)) {
        XEvent event;
        XNextEvent(FDisplay, &event);
        if (event.type == MapNotify && WindowTitle(FDisplay, event.xmap.window) == kTitle)
          return std::chrono::duration<double, std::milli>(Clock::now() - FStart).count();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
  }

 private:
  Display* FDisplay;
  Clock::time_point FStart;
  std::optional<mvgb::os::Process> FProcess;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string FileName(int i) { return "g" + std::to_string(i) + ".bin"; }

// A file counts as complete only when no "<name>.mvdl" sits beside it and its size equals bytes
// exactly. A missing file sets error through file_size and fails the check.
bool AllComplete(const std::string& folder, int count, uintmax_t bytes) {
  for (int i = 0; i < count; ++i) {
    std::error_code error;
    const std::string path = folder + FileName(i);
    if (fs::exists(path + ".mvdl", error) || fs::file_size(path, error) != bytes || error) return false;
  }
  return true;
}

// Errors are ignored. Note that the folder given on the command line is emptied whole here, before
// every engine and box run.
void ClearDownloads(const std::string& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
}

// Writes the statements to bench.sql under the root, overwriting it on every call, and feeds that
// file to the sqlite3 tool; true when the tool exits 0.
bool Sql(const TWorld& world, const std::string& statements) {
  const std::string file = world.root + "/bench.sql";
  std::ofstream(file) << statements;
  return Run("sqlite3 '" + world.db + "' < '" + file + "'");
}

// Both tables are created if missing, so the DELETE statements that follow also work on a fresh
// file.
const char* kTables =
    "CREATE TABLE IF NOT EXISTS Download(id UNIQUE, name, url, filePath, fileName, fileSize, recvSize, createTime, "
    "totalSeconds);\n"
    "CREATE TABLE IF NOT EXISTS Downloaded(id UNIQUE, name, url, fullFileName, fileSize, createTime, "
    "totalSeconds);\n";

bool EmptyLists(const TWorld& world) {
  return Sql(world, std::string(kTables) + "DELETE FROM Download; DELETE FROM Downloaded;\n");
}

// Inserts the rows in one transaction, after emptying both lists. Every row has fileSize 104857600
// and recvSize i*1000, so row 7, for example, shows 7000 bytes received.
bool RestoredRows(const TWorld& world, int rows) {
  std::string sql = std::string(kTables) + "DELETE FROM Download; DELETE FROM Downloaded;\nBEGIN;\n";
  for (int i = 1; i <= rows; ++i) {
    const std::string n = std::to_string(i);
    sql += "INSERT INTO Download VALUES(" + n + ", 'Game " + n + "', 'http://127.0.0.1:9/missing/" + n +
           ".bin', '" + world.downloads + "', 'game" + n + ".bin', 104857600, " + std::to_string(i * 1000) +
           ", 1700000000, " + n + ");\n";
  }
  return Sql(world, sql + "COMMIT;\n");
}

// Sets the downloads path through the MvConfig module in the program copy. Attach takes over the
// reference that getConfig returned, so it is released on return. Returns false when the function
// is missing or either call returns nonzero.
bool SetDownloadsFolder(const TWorld& world) {
  mvgb::os::Library config(world.program + mvgb::os::LibraryFileName("MvConfig"));
  const auto getConfig = config.Function<mvgb::GetConfigManagerFn>("GetConfigManager");
  mvgb::IMvConfig* raw = nullptr;
  if (!getConfig || getConfig(&raw) != 0) return false;
  const auto manager = mvgb::ComPtr<mvgb::IMvConfig>::Attach(raw);
  mvgb::BStrHolder value(mvgb::BStrFromUtf8(world.downloads));
  return manager->SetDownloadsPath(value.Get()) == 0;
}

std::string Link(int id, const std::string& name, const std::string& url) {
  return "mvgb://" + mvgb::text::Base64Encode(std::to_string(id) + "|" + name + "|" + url);
}

// atShown is taken once the box has settled and atEnd when the last file is complete. seconds is
// the wall time from the first link to completion, with a granularity of 100 ms.
struct TDownloadRun {
  TCpu atShown, atEnd;
  double seconds = 0;
};

/// Waits until the box is idle (its tree used under 20 ms of CPU in half a second): the start
/// tabs have loaded, so what follows is the downloads' cost alone. False after 30 s.
bool WaitSettled(int pid) {
  // Makes at most 60 checks, half a second apart (30 s in all). Less than 0.02 s of tree CPU per
  // 500 ms means the tree used under 4 % of one core.
  double before = TreeCpu(pid).tree;
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double now = TreeCpu(pid).tree;
    if (now - before < 0.02) return true;
    before = now;
  }
  return false;
}

std::optional<TDownloadRun> BoxDownloads(Display* display, const TWorld& world, const std::string& base, int count,
                                         uintmax_t bytes) {
  // Both lists are emptied before the box starts, so it restores no rows of earlier runs.
  if (!EmptyLists(world)) return std::nullopt;
  ClearDownloads(world.downloads);
  TBox box(display, world);
  if (!box.Started() || !box.Shown()) return std::nullopt;
  if (!WaitSettled(box.Pid())) std::fprintf(stderr, "the box did not settle; measuring anyway\n");
  TDownloadRun run;
  run.atShown = TreeCpu(box.Pid());
  const auto start = Clock::now();
  // The links reach the running box the way a clicked link does: a second start hands each over
  // and ends (those short processes are not part of the box's tree).
  for (int i = 0; i < count; ++i) {
    auto second = mvgb::os::Process::Spawn(
        {world.program + "MvGameBox", Link(1000 + i, "Game" + std::to_string(i), base + "/" + FileName(i))});
    // Returning here destroys box, whose destructor kills the whole tree, and the same happens on
    // every return below.
    if (!second) return std::nullopt;
    // Waiting for each second start to exit hands the links over one at a time, in order.
    second->Wait();
  }
  while (!AllComplete(world.downloads, count, bytes)) {
    if (Clock::now() - start > std::chrono::minutes(10)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The CPU is read while the box is still alive, because its destructor kills the tree at the end
  // of this function.
  run.atEnd = TreeCpu(box.Pid());
  return run;
}

/// CPU seconds (user + system) of engine_fetch moving the files, or nothing on failure.
std::optional<double> EngineDownloads(const TWorld& world, const std::string& base, int count, uintmax_t bytes) {
  ClearDownloads(world.downloads);
  // The arguments are laid out as engine_fetch requires, with the folder only after the first URL.
  // For count 2 they are: program dir, base/g0.bin, folder, g0.bin, base/g1.bin, g1.bin.
  std::vector<std::string> args = {mvgb::os::ExecutableDir() + "engine_fetch", world.program};
  for (int i = 0; i < count; ++i) {
    args.push_back(base + "/" + FileName(i));
    if (i == 0) args.push_back(world.downloads);
    args.push_back(FileName(i));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be the full path built above.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  // wait4 reports the resource use of this child; a failed wait, an abnormal end or a nonzero exit
  // status all give nothing.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (!AllComplete(world.downloads, count, bytes)) return std::nullopt;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<double> StartToShown(Display* display, const TWorld& world) {
  TBox box(display, world);
  if (!box.Started()) return std::nullopt;
  return box.Shown();
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: box_downloads_bench <base url> <file count> <bytes per file> <downloads folder> [runs]\n");
    return 2;
  }
  const std::string base = argv[1];
  const int count = std::atoi(argv[2]);
  const uintmax_t bytes = std::strtoull(argv[3], nullptr, 10);
  const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return Fail("no X display (run under xvfb-run -a)");

  char rootTemplate[] = "/tmp/mvgb-dlbox-XXXXXX";
  if (!mkdtemp(rootTemplate)) return 2;
  TWorld world;
  world.root = rootTemplate;
  world.program = world.root + "/program/";
  // This folder lies outside world.root, so the final remove_all leaves it in place, but
  // ClearDownloads empties it on every run.
  world.downloads = mvgb::os::IncludeTrailingSeparator(argv[4]);
  world.db = world.program + "Data.db";
  for (const char* sub : {"config", "data", "runtime", "cache", "home"})
    mvgb::os::ForceDirectories(world.root + "/" + sub);
  // HOME and the XDG folders are set before any spawn, so the box, its second starts and
  // engine_fetch all inherit them.
  setenv("HOME", (world.root + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (world.root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (world.root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (world.root + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (world.root + "/runtime").c_str(), 1);
  std::error_code error;
  // The box runs from this copy, so the lists seeded through world.db and the registration below
  // stay within the private root.
  fs::copy(mvgb::os::ExecutableDir() + "../bin", world.program, fs::copy_options::recursive, error);
  if (error) return Fail("cannot copy the program folder");
  // The copy's regsvr is run on libManager.so with -s before any start of the box; a nonzero exit
  // ends the benchmark.
  if (!Run("'" + world.program + "regsvr' -s '" + world.program + "libManager.so'")) return Fail("regsvr failed");
  if (!SetDownloadsFolder(world)) return Fail("cannot set the downloads folder");

  std::printf("%d files of %ju bytes, %d runs (medians)\n", count, bytes, runs);
  std::vector<double> boxMain, boxTree, boxMainNet, boxTreeNet, engine, boxWall;
  // Each run has engine_fetch move the files first, then the box; both functions clear the folder
  // before they start.
  for (int i = 0; i < runs; ++i) {
    const auto e = EngineDownloads(world, base, count, bytes);
    if (!e) return Fail("engine_fetch failed");
    engine.push_back(*e);
    const auto b = BoxDownloads(display, world, base, count, bytes);
    if (!b) return Fail("the box did not complete the downloads");
    boxMain.push_back(b->atEnd.main);
    boxTree.push_back(b->atEnd.tree);
    // The net figures subtract the snapshot taken after settling, leaving only the cost of the
    // downloads.
    boxMainNet.push_back(b->atEnd.main - b->atShown.main);
    boxTreeNet.push_back(b->atEnd.tree - b->atShown.tree);
    boxWall.push_back(b->seconds);
    std::printf("  run %d: engine_fetch %.2f s CPU; box main %.2f s (%.2f from the links on), tree %.2f s (%.2f from the "
                "links on), downloads took %.1f s\n",
                i + 1, *e, b->atEnd.main, b->atEnd.main - b->atShown.main, b->atEnd.tree,
                b->atEnd.tree - b->atShown.tree, b->seconds);
  }
  // For example, engine_fetch at 2.00 s against a net box tree of 2.20 s gives a ratio of 1.10,
  // within the 1.15 target.
  const double e = Median(engine);
  std::printf("1. CPU of %d downloads (target box <= 1.15 x engine_fetch)\n", count);
  std::printf("   engine_fetch            %6.2f s\n", e);
  std::printf("   box main process        %6.2f s   ratio %.2f   (from the links on: %.2f s, ratio %.2f)\n",
              Median(boxMain), Median(boxMain) / e, Median(boxMainNet), Median(boxMainNet) / e);
  std::printf("   box process tree        %6.2f s   ratio %.2f   (from the links on: %.2f s, ratio %.2f)\n",
              Median(boxTree), Median(boxTree) / e, Median(boxTreeNet), Median(boxTreeNet) / e);
  ClearDownloads(world.downloads);

  std::vector<double> empty, full;
  // A single warm-up start with empty lists comes first, and its time is thrown away.
  if (!EmptyLists(world) || !StartToShown(display, world)) return Fail("warm-up start failed");
  for (int i = 0; i < runs; ++i) {
    if (!EmptyLists(world)) return Fail("sqlite3 failed");
    // In each run an empty-list start and a 1,000-row start alternate, so both meet the same load.
    const auto a = StartToShown(display, world);
    if (!RestoredRows(world, 1000)) return Fail("sqlite3 failed");
    const auto b = StartToShown(display, world);
    if (!a || !b) return Fail("a window never appeared");
    empty.push_back(*a);
    full.push_back(*b);
  }
  std::printf("2. Start to window shown (target 1,000 rows <= 1.2 x empty)\n");
  std::printf("   empty list %8.1f ms   1,000 restored rows %8.1f ms   ratio %.2f\n", Median(empty), Median(full),
              Median(full) / Median(empty));
  XCloseDisplay(display);
  // This removes only the private root; the downloads folder given on the command line stays,
  // emptied by the ClearDownloads above.
  fs::remove_all(world.root, error);
  return 0;
}
