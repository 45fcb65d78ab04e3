// Unpacking a game package through the installer module (GetInstaller + Install, exactly as the
// box calls it) against `bsdtar -xf` of the same archive, in one run, for a zip and a 7z package
// of about the same size.
//   game_install_bench [MiB=200] [rounds=3] [formats=zip,7z] [work folder=<build>/bench/game-data]
// MiB is the size of the files inside each package. The packages are made once and kept in the
// work folder. Prints the median wall time and processor time (user + system) of each side and
// the speed ratio of the wall times (bsdtar / Install; above 1 means Install is faster). The zip
// is also unpacked by the module's extractor with one worker, to show what the parallel readers
// add, and the processor time on the extractor's critical path (its listing of the archive plus
// its busiest worker thread): on an otherwise idle machine the wall time approaches that, so
// bsdtar's processor time over it estimates the idle-machine ratio. On a shared machine the wall times carry the load of other processes; the
// processor times do not.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "ArchiveExtractor.h"
#include "contracts/MvGameApi.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "text/Json.h"
#include "text/Utf.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mvgb;

namespace {

// Game-like content: runs of words from a small vocabulary mixed with incompressible blocks,
// so that the archives compress to roughly half.
std::string MakeFileData(std::mt19937_64& rng, size_t size) {
  static const char* words[] = {"level", "sprite", "texture", "sound", "model", "script", "map", "actor",
                                "weapon", "player", "enemy", "door", "light", "shader", "font", "menu"};
  std::string data;
  data.reserve(size);
  while (data.size() < size) {
    if (rng() % 4 == 0) {
      for (int i = 0; i < 512 / 8; ++i) {
        const uint64_t r = rng();
        data.append(reinterpret_cast<const char*>(&r), 8);
      }
    } else {
      for (int i = 0; i < 64; ++i) {
        data += words[rng() % 16];
        data += static_cast<char>('0' + rng() % 10);
        data += ' ';
      }
    }
  }
  data.resize(size);
  return data;
}

bool MakePackage(const std::string& path, const std::string& format, size_t totalBytes) {
  if (fs::exists(path)) return true;
  std::printf("making %s (%zu MiB)...\n", path.c_str(), totalBytes >> 20);
  std::fflush(stdout);
  const std::string partial = path + ".part";
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  if (format == "zip") {
    archive_write_set_format_zip(a.get());
  } else {
    archive_write_set_format_7zip(a.get());
    archive_write_set_options(a.get(), "7zip:compression=lzma2,7zip:compression-level=1");
  }
  if (archive_write_open_filename(a.get(), partial.c_str()) != ARCHIVE_OK) return false;
  std::mt19937_64 rng(42);
  auto add = [&](const std::string& name, const std::string& data) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    return archive_write_header(a.get(), e.get()) == ARCHIVE_OK &&
           archive_write_data(a.get(), data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
  };
  if (!add("RunGame.ini", "[setup]\r\nSoftId=1\r\nAppName=bin\\game\r\n")) return false;
  size_t written = 0;
  for (int i = 0; written < totalBytes; ++i) {
    // Sizes from 64 KiB to about 4 MiB, as in a game's data folder.
    const size_t size = std::min<size_t>(totalBytes - written, (64u << 10) + rng() % (4u << 20));
    if (!add("data/pack" + std::to_string(i % 8) + "/file" + std::to_string(i) + ".bin", MakeFileData(rng, size)))
      return false;
    written += size;
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) return false;
  fs::rename(partial, path);
  return true;
}

struct TTimes {
  std::vector<double> Wall, Cpu;
};

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times one run: wall clock, and the processor time of this process and its waited-for children.
void Measure(TTimes& times, const std::function<bool()>& work) {
  const double cpu0 = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  if (!work()) {
    std::fprintf(stderr, "run failed\n");
    std::exit(1);
  }
  times.Wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  times.Cpu.push_back(CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpu0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Clean(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  // Start each run with the previous run's writes on disk, not in flight.
  sync();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string formats = argc > 3 ? argv[3] : "zip,7z";
  const std::string work = argc > 4 ? argv[4] : os::ExecutableDir() + "game-data";
  fs::create_directories(work);

  os::Library module(os::ExecutableDir() + "../bin/" + os::LibraryFileName("MvGame"));
  const auto getInstaller = module.Function<GetInstallerFn>("GetInstaller");
  if (!getInstaller) {
    std::fprintf(stderr, "cannot load the module: %s\n", module.Error().c_str());
    return 1;
  }

  std::printf("cores: %u, rounds: %d\n", std::thread::hardware_concurrency(), rounds);
  for (const std::string format : {"zip", "7z"}) {
    if (formats.find(format) == std::string::npos) continue;
    const std::string package = work + "/Bench" + std::to_string(mib) + "." + format;
    if (!MakePackage(package, format, mib << 20)) {
      std::fprintf(stderr, "cannot make %s\n", package.c_str());
      return 1;
    }
    const std::string out = work + "/out";
    TTimes tool, install, single;
    std::vector<double> busiest;
    for (int round = 0; round < rounds; ++round) {
      Clean(out);
      Measure(tool, [&] {
        auto p = os::Process::Spawn({"bsdtar", "-xf", package, "-C", out});
        return p && p->Wait() == 0;
      });
      Clean(out);
      Measure(install, [&] {
        IMvInstaller* raw = nullptr;
        getInstaller(&raw, text::Utf8ToUtf16(package).c_str());
        auto installer = ComPtr<IMvInstaller>::Attach(raw);
        if (!installer) return false;
        BStrHolder games(BStrFromUtf8(out)), result;
        if (installer->Install(games.Get(), result.Out()) != 0) return false;
        const auto reply = text::ParseJson(result.Utf8());
        return reply && text::JsonBool(*reply, "result");
      });
      Clean(out);
      const auto direct = game::TArchiveExtractor::Extract(
          package, format == "zip" ? game::TArchiveFormat::Zip : game::TArchiveFormat::SevenZip, out + "/direct");
      busiest.push_back(direct.CriticalPathCpuSeconds);
      if (format == "zip") {
        Clean(out);
        Measure(single, [&] {
          return game::TArchiveExtractor::Extract(package, game::TArchiveFormat::Zip, out + "/one", {1}).Complete;
        });
      }
    }
    Clean(out);
    const double t = Median(tool.Wall), i = Median(install.Wall);
    std::printf("%-3s package %zu MiB, files %zu MiB\n", format.c_str(),
                static_cast<size_t>(fs::file_size(package) >> 20), mib);
    std::printf("    bsdtar -xf   wall %6.2f s  cpu %6.2f s\n", t, Median(tool.Cpu));
    std::printf("    Install      wall %6.2f s  cpu %6.2f s  speed ratio %.2fx\n", i, Median(install.Cpu), t / i);
    std::printf("    critical path (listing + busiest of %u worker(s)): cpu %6.2f s  estimated idle ratio %.2fx\n",
                format == "zip" ? std::max(1u, std::thread::hardware_concurrency()) : 1u, Median(busiest),
                Median(tool.Cpu) / Median(busiest));
    if (!single.Wall.empty())
      std::printf("    one worker   wall %6.2f s  cpu %6.2f s  speed ratio %.2fx\n", Median(single.Wall),
                  Median(single.Cpu), t / Median(single.Wall));
    std::fflush(stdout);
  }
  return 0;
}
