// Installing a finished download through the box against the installer module alone, in one run,
// on the same zip package:
//   box:    the finished row's 安装 button until the game's "ExeGame" record is stored (the
//           installer on the row's worker thread, the answer handled on the user-interface
//           thread: icon, record through the broker, the report);
//   module: GetInstaller + Install of libMvGame.so, exactly as the row's worker calls it.
// While the box installs, a 10 ms timer on its user-interface thread measures how late each tick
// comes: the 99th percentile and the worst lateness show whether the window stays responsive.
//   box_install_bench [MiB=200] [rounds=3] [work folder=<TMPDIR>/mvgb-boxinstall-XXXXXX]
// The package (files of pseudo-random, nearly incompressible bytes, with a RunGame.ini) is made at
// every run in the work folder, in a private world: a copy of the program folder with its broker
// registered, and private XDG folders. The work folder is removed at the end unless it was given.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "broker/BrokerClient.h"
#include "contracts/MvGameApi.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadedItem.h"
#include "downloads/DownloadsPart.h"
#include "options/ConfigClient.h"
#include "platform/Automation.h"
#include "platform/BStr.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "shell/MainForm.h"
#include "shell/ProductFolders.h"
#include "shell/pageapi/PageApi.h"
#include "text/Utf.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mvgb;

namespace {

constexpr size_t kFileBytes = 4u << 20;  // the package's data files

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

bool AddEntry(archive* a, const std::string& name, const std::string& data) {
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
  return archive_write_header(a, entry.get()) == ARCHIVE_OK &&
         archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
}

// A game package of `mebibytes` MiB of data files: pseudo-random bytes with a few short text
// runs, so that deflate gains next to nothing (as with the media of a real game).
bool MakePackage(const std::string& path, size_t mebibytes) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_options(a.get(), "zip:compression-level=1") != ARCHIVE_OK ||
      archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK)
    return false;
  const std::string description = "[setup]\r\nSoftId=9001\r\nAppTitle=Bench\r\nAppName=bin\\game.exe\r\n";
  if (!AddEntry(a.get(), "RunGame.ini", description) || !AddEntry(a.get(), "bin/game.exe", std::string(4096, 'g')))
    return false;
  std::mt19937_64 rng(20240601);
  std::string data(kFileBytes, '\0');
  for (size_t done = 0, i = 0; done < (mebibytes << 20); done += kFileBytes, ++i) {
    for (size_t k = 0; k + 8 <= data.size(); k += 8) {
      const uint64_t r = rng();
      std::memcpy(&data[k], &r, 8);
      if (r % 97 == 0) std::memcpy(&data[k], "textrun!", 8);
    }
    if (!AddEntry(a.get(), "data/pack" + std::to_string(i) + ".bin", data)) return false;
  }
  return archive_write_close(a.get()) == ARCHIVE_OK;
}

void SetWorld(const std::string& world) {
  for (const char* sub : {"config", "data", "cache", "runtime", "tmp"}) fs::create_directories(world + "/" + sub);
  fs::permissions(world + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_CONFIG_HOME", (world + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (world + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (world + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (world + "/runtime").c_str(), 1);
  // No portal: the install report fails at once instead of reaching someone's server.
  const std::string deploy = world + "/Deploy.ini";
  FILE* f = std::fopen(deploy.c_str(), "w");
  if (f) {
    std::fputs("[Servers]\nContent=http://127.0.0.1:1\nAccount=http://127.0.0.1:1\n", f);
    std::fclose(f);
  }
  setenv("MVGB_DEPLOY_INI", deploy.c_str(), 1);
}

bool SetFolder(int32_t (IMvConfig::*set)(BStr), const std::string& folder) {
  BStrHolder value(BStrFromUtf8(folder));
  return (box::GetConfig()->*set)(value.Get()) == 0;
}

// The module alone: the row worker's calls, on this thread.
double InstallWithModule(const std::string& program, const std::string& package, const std::string& games) {
  static os::Library module(program + os::LibraryFileName("MvGame"));
  const auto get = module.Function<GetInstallerFn>("GetInstaller");
  if (!get) return -1;
  const auto start = Clock::now();
  IMvInstaller* raw = nullptr;
  get(&raw, text::Utf8ToUtf16(package).c_str());
  const ComPtr<IMvInstaller> installer = ComPtr<IMvInstaller>::Attach(raw);
  if (!installer) return -1;
  BStrHolder folder(BStrFromUtf8(games)), result;
  if (installer->Install(folder.Get(), result.Out()) != 0 || result.Utf8().find("\"result\":true") == std::string::npos)
    return -1;
  return Seconds(Clock::now() - start);
}

struct TBoxRun {
  double Seconds = -1;
  std::vector<double> LatenessMs;  // of every tick of the 10 ms timer while installing
};

// The box: the row's button until the record is stored, with the timer ticking meanwhile.
TBoxRun InstallWithBox(box::TDownloadsPart& part, const std::string& package, int id) {
  TBoxRun run;
  const text::Json record = {{"type", "Downloaded"}, {"id", id}, {"name", "Bench.zip"},
                             {"url", "http://127.0.0.1:1/Bench.zip"}, {"fullFileName", package},
                             {"fileSize", static_cast<int64_t>(fs::file_size(package))},
                             {"createTime", box::LocalClockSeconds()}, {"totalSeconds", 1}};
  if (!broker::UpdateItem(record)) return run;
  box::TDownloadedItem* row = part.AddDownloadedItem(record);
  QApplication::processEvents();  // shown: the row's style and its buttons
  auto* button = row->Part<QPushButton>("InstBtn");
  if (!button) return run;

  bool stored = false;
  // Queued: runs after the main window's own handling of the answer, which stores the record.
  QObject::connect(row, &box::TDownloadedItem::OnInstallComplete, row,
                   [&stored](box::TDownloadedItem*, const QString&) { stored = true; }, Qt::QueuedConnection);
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(10);
  Clock::time_point last = Clock::now();
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    run.LatenessMs.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - last).count() - 10.0));
    last = now;
  });
  const auto start = Clock::now();
  tick.start();
  last = Clock::now();
  button->click();
  while (!stored) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const auto end = Clock::now();
  tick.stop();
  bool found = false;
  for (const text::Json& game : broker::QueryTable("ExeGame")) found = found || text::JsonInt(game, "id") == 9001;
  if (found) run.Seconds = Seconds(end - start);
  return run;  // the row stays: deleting it would delete the package

}

}  // namespace

int main(int argc, char** argv) {
  const size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string work = argc > 3 ? argv[3] : std::string();
  const bool ownWork = work.empty();
  if (ownWork) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mvgb-boxinstall-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    work = pattern;
  }
  fs::create_directories(work);
  SetWorld(work + "/world");

  // The program folder beside build/bench, copied so that its database and settings stay private.
  const std::string source = fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin/";
  const std::string program = work + "/program/";
  fs::copy(source, program, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove(program + "Data.db");
  QApplication app(argc, argv);
  box::SetProgramDirForTesting(program);
  if (!os::RegisterAutomationServer(broker::kBrokerProgId, program + "libManager.so") || !box::ConfigModuleBound()) {
    std::fprintf(stderr, "the program folder copy has no broker or configuration module\n");
    return 1;
  }
  const std::string boxGames = work + "/games-box/", moduleGames = work + "/games-module/";
  if (!SetFolder(&IMvConfig::SetGamesPath, boxGames) || !SetFolder(&IMvConfig::SetDownloadsPath, work + "/") ||
      box::GetConfig()->SetAutoInstall(false) != 0 || box::GetConfig()->SetInstalledTip(false) != 0)
    return 1;

  const std::string package = work + "/Bench.zip";
  std::printf("making %s (%zu MiB)...\n", package.c_str(), mebibytes);
  std::fflush(stdout);
  if (!MakePackage(package, mebibytes)) {
    std::fprintf(stderr, "cannot write the package\n");
    return 1;
  }
  std::printf("package: %.1f MiB on disk\n", static_cast<double>(fs::file_size(package)) / (1 << 20));

  box::TMainFormParts parts;
  auto downloads = std::make_unique<box::TDownloadsPart>();
  box::TDownloadsPart& part = *downloads;
  parts.Downloads = std::move(downloads);
  parts.PageApi = std::make_unique<box::TPageApi>();
  box::TMainForm form(std::move(parts), [] { return false; });
  form.resize(1000, 640);
  form.show();
  form.ShowPage(6, 2);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();

  std::vector<double> moduleTimes, boxTimes, lateness;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(moduleGames);
    fs::remove_all(boxGames);
    const double module = InstallWithModule(program, package, moduleGames);
    fs::remove_all(boxGames);
    const TBoxRun box = InstallWithBox(part, package, 100 + round);
    if (module < 0 || box.Seconds < 0) {
      std::fprintf(stderr, "round %d: an installation failed (module %.2f, box %.2f)\n", round + 1, module, box.Seconds);
      return 1;
    }
    std::printf("round %d: module %.2f s, box %.2f s (%zu ticks, p99 late %.1f ms)\n", round + 1, module, box.Seconds,
                box.LatenessMs.size(), Percentile(box.LatenessMs, 0.99));
    std::fflush(stdout);
    moduleTimes.push_back(module);
    boxTimes.push_back(box.Seconds);
    lateness.insert(lateness.end(), box.LatenessMs.begin(), box.LatenessMs.end());
  }
  const double moduleMedian = Median(moduleTimes), boxMedian = Median(boxTimes);
  std::printf("\nmedian of %d rounds: module %.2f s, box %.2f s, box / module = %.3f (target <= 1.1)\n", rounds,
              moduleMedian, boxMedian, boxMedian / moduleMedian);
  std::printf("user-interface thread while installing: 10 ms timer lateness p50 %.1f ms, p99 %.1f ms, max %.1f ms "
              "over %zu ticks (target p99 < 50 ms)\n",
              Percentile(lateness, 0.5), Percentile(lateness, 0.99), Percentile(lateness, 1.0), lateness.size());
  if (ownWork) fs::remove_all(work);
  return 0;
}
