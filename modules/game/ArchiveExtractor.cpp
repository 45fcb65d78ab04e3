#include "ArchiveExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <locale.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Ansi.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace mvgb::game {

namespace {

constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
constexpr size_t kReadBlock = 64 * 1024;
constexpr unsigned kWorkerCap = 8;

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ReaderPtr = std::unique_ptr<archive, ReadCloser>;
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
using WriterPtr = std::unique_ptr<archive, WriteCloser>;

ReaderPtr OpenReader(const std::string& package, TArchiveFormat format) {
  ReaderPtr reader(archive_read_new());
  if (!reader) return nullptr;
  int r = ARCHIVE_OK;
  switch (format) {
    case TArchiveFormat::Zip: r = archive_read_support_format_zip(reader.get()); break;
    case TArchiveFormat::SevenZip: r = archive_read_support_format_7zip(reader.get()); break;
    case TArchiveFormat::Rar:
      r = archive_read_support_format_rar(reader.get());
      if (r == ARCHIVE_OK) r = archive_read_support_format_rar5(reader.get());
      break;
  }
  if (r != ARCHIVE_OK) return nullptr;
  // Names without a UTF-8 mark were written by Windows in its ANSI code page. The option only
  // exists for some formats, so its answer is not checked.
  const std::string codePage = os::AnsiCodePage();
  if (format == TArchiveFormat::Zip) archive_read_set_format_option(reader.get(), "zip", "hdrcharset", codePage.c_str());
  if (format == TArchiveFormat::Rar) archive_read_set_format_option(reader.get(), "rar", "hdrcharset", codePage.c_str());
  if (archive_read_open_filename(reader.get(), package.c_str(), kReadBlock) != ARCHIVE_OK) return nullptr;
  return reader;
}

// A symbolic link may only point at something inside the target folder: its target, read from
// the link's own folder, must never climb above the folder's top.
bool SymlinkStaysInside(const char* entryPath, const char* linkTarget) {
  if (!linkTarget || !*linkTarget || linkTarget[0] == '/') return false;
  auto climb = [](const std::string& path, int depth, bool dropLast) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
      const size_t end = std::min(path.find('/', start), path.size());
      parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    if (dropLast && !parts.empty()) parts.pop_back();
    for (const auto& part : parts) {
      if (part.empty() || part == ".") continue;
      depth += part == ".." ? -1 : 1;
      if (depth < 0) return -1;
    }
    return depth;
  };
  const int linkDepth = climb(entryPath ? entryPath : "", 0, /*dropLast=*/true);
  return linkDepth >= 0 && climb(linkTarget, linkDepth, /*dropLast=*/false) >= 0;
}

// Without a private working folder: refuse what libarchive's absolute-path check would refuse,
// then put the target's full path in front of the entry's path and of its hard-link target
// (its ".." and symbolic-link checks still apply to the joined path).
bool RebaseEntry(archive_entry* entry, const std::string& prefix) {
  const char* path = archive_entry_pathname(entry);
  if (!path || path[0] == '/') return false;
  archive_entry_copy_pathname(entry, (prefix + path).c_str());
  if (const char* link = archive_entry_hardlink(entry)) {
    if (link[0] == '/') return false;
    archive_entry_copy_hardlink(entry, (prefix + link).c_str());
  }
  return true;
}

bool CopyData(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r < ARCHIVE_WARN) return false;
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return false;
  }
}

double ThreadCpuSeconds() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TWorkerState {
  std::atomic<unsigned> Extracted{0};
  std::atomic<unsigned> Refused{0};
  std::atomic<bool> ReadFailed{false};
  std::mutex Lock;
  double BusiestCpuSeconds = 0;

  void AddCpuTime() {
    const double seconds = ThreadCpuSeconds();
    std::lock_guard hold(Lock);
    BusiestCpuSeconds = std::max(BusiestCpuSeconds, seconds);
  }
};

// Makes this thread's text conversions use UTF-8 for file names, whatever the host's locale.
class TUtf8Locale {
 public:
  TUtf8Locale() : FLocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (FLocale) FPrevious = uselocale(FLocale);
  }
  ~TUtf8Locale() {
    if (!FLocale) return;
    uselocale(FPrevious);
    freelocale(FLocale);
  }
  TUtf8Locale(const TUtf8Locale&) = delete;
  TUtf8Locale& operator=(const TUtf8Locale&) = delete;
 private:
  locale_t FLocale;
  locale_t FPrevious = LC_GLOBAL_LOCALE;
};

struct TWorkerJob {
  const std::string* Package;
  TArchiveFormat Format;
  const std::string* Target;  // full path without symbolic links
  const std::vector<bool>* Mine;  // entries by index this worker writes; all when empty
  bool PrivateWorkingFolder;
  TWorkerState* State;
  std::barrier<>* AllWritten;
};

// Writes the job's entries on a thread of its own. With a private working folder
// (unshare(CLONE_FS)) set to the target, libarchive sees the stored relative paths and its
// secure checks apply to exactly those.
void ExtractEntries(TWorkerJob job) {
  TUtf8Locale utf8;
  TWorkerState& state = *job.State;
  WriterPtr writer;
  auto finish = [&] {
    // Folder times and modes are fixed when a writer closes: only after every worker wrote.
    job.AllWritten->arrive_and_wait();
    if (writer) archive_write_close(writer.get());
    state.AddCpuTime();
  };
  bool privateFolder = job.PrivateWorkingFolder && unshare(CLONE_FS) == 0;
  if (privateFolder && chdir(job.Target->c_str()) != 0) {
    state.ReadFailed = true;
    return finish();
  }
  const std::string prefix = privateFolder ? std::string() : os::IncludeTrailingSeparator(*job.Target);
  const int flags = privateFolder ? kExtractFlags : kExtractFlags & ~ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

  ReaderPtr reader = OpenReader(*job.Package, job.Format);
  writer.reset(archive_write_disk_new());
  if (!reader || !writer || archive_write_disk_set_options(writer.get(), flags) != ARCHIVE_OK) {
    state.ReadFailed = true;
    return finish();
  }
  const std::vector<bool>& mine = *job.Mine;
  archive_entry* entry = nullptr;
  for (size_t index = 0;; ++index) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      state.ReadFailed = true;
      break;
    }
    if (!mine.empty() && (index >= mine.size() || !mine[index])) continue;
    const bool safe = (archive_entry_filetype(entry) != AE_IFLNK ||
                       SymlinkStaysInside(archive_entry_pathname(entry), archive_entry_symlink(entry))) &&
                      (privateFolder || RebaseEntry(entry, prefix));
    if (!safe) {
      ++state.Refused;
      continue;
    }
    bool ok = archive_write_header(writer.get(), entry) >= ARCHIVE_WARN;
    if (ok && archive_entry_size(entry) > 0) ok = CopyData(reader.get(), writer.get());
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) ok = false;
    // A data error in the archive itself may leave the reader unusable: the next header read
    // tells, and ends the loop.
    ok ? ++state.Extracted : ++state.Refused;
  }
  finish();
}

// Splits the entries of a zip archive over `workers` threads by size, largest first, so that
// each thread gets about the same number of bytes. Entries that share a name go to one thread,
// which writes them in archive order: the last one wins, as when unpacking in one pass. Empty
// when the listing fails.
std::vector<std::vector<bool>> PlanZip(const std::string& package, unsigned workers) {
  ReaderPtr reader = OpenReader(package, TArchiveFormat::Zip);
  if (!reader) return {};
  struct TItem {
    int64_t Cost;
    size_t Index;
    std::string Name;
  };
  std::vector<TItem> items;
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return {};
    const char* name = archive_entry_pathname(entry);
    // Every entry costs a little beyond its bytes (a file to create).
    items.push_back({std::max<int64_t>(archive_entry_size(entry), 0) + 4096, items.size(), name ? name : ""});
  }
  workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(items.size())));
  std::vector<std::vector<bool>> plan(workers, std::vector<bool>(items.size(), false));
  std::vector<int64_t> load(workers, 0);
  std::map<std::string, size_t> workerOf;
  std::stable_sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) { return a.Cost > b.Cost; });
  for (const auto& item : items) {
    auto [it, fresh] = workerOf.try_emplace(item.Name, 0);
    if (fresh) it->second = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[it->second] += item.Cost;
    plan[it->second][item.Index] = true;
  }
  return plan;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

TExtractResult TArchiveExtractor::Extract(const std::string& package, TArchiveFormat format,
                                          const std::string& targetFolder, const TExtractOptions& options) {
  TExtractResult result;
  const double startCpu = ThreadCpuSeconds();
  std::error_code ec;
  const std::string absPackage = fs::absolute(package, ec).string();
  if (ec || !OpenReader(absPackage, format)) return result;
  if (!os::ForceDirectories(targetFolder, 0755)) return result;
  const std::string target = RealPath(targetFolder);
  if (target.empty()) return result;
  result.Opened = true;

  std::vector<std::vector<bool>> plan;
  if (format == TArchiveFormat::Zip) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    plan = PlanZip(absPackage, std::min(options.MaxWorkers ? options.MaxWorkers : cores, kWorkerCap));
  }
  if (plan.empty()) plan.emplace_back();  // one worker over every entry
  const double listingCpu = ThreadCpuSeconds() - startCpu;

  TWorkerState state;
  std::barrier<> allWritten(static_cast<std::ptrdiff_t>(plan.size()));
  std::vector<std::thread> threads;
  threads.reserve(plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    try {
      threads.emplace_back(ExtractEntries, TWorkerJob{&absPackage, format, &target, &plan[i],
                                                      options.PrivateWorkingFolder, &state, &allWritten});
    } catch (const std::system_error&) {
      // No thread for the rest: their share stays unwritten, and the barrier must not wait for them.
      state.ReadFailed = true;
      for (size_t left = i; left < plan.size(); ++left) allWritten.arrive_and_drop();
      break;
    }
  }
  for (auto& t : threads) t.join();

  result.Workers = static_cast<unsigned>(threads.size());
  result.Extracted = state.Extracted;
  result.Refused = state.Refused;
  result.CriticalPathCpuSeconds = listingCpu + state.BusiestCpuSeconds;
  result.Complete = !state.ReadFailed && state.Refused == 0;
  return result;
}

}  // namespace mvgb::game
