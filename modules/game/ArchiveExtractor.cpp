#include "ArchiveExtractor.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "ArchiveReading.h"
#include "EntryWriter.h"
#include "SafeTree.h"
#include "platform/Drives.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace mvgb::game {

namespace {

constexpr unsigned kWorkerCap = 8;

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

struct TWorkerJob {
  const std::string* Package;
  TArchiveFormat Format;
  int Root;                       // the target folder
  int64_t UndeclaredLimit;
  const std::vector<bool>* Mine;  // entries by index this worker writes
  TWorkerState* State;
};

/// Files and folders with a usable path are written by the workers; links after them.
bool ForWorkers(const TListedEntry& entry) {
  return entry.Parts && (entry.Kind == TEntryKind::File || entry.Kind == TEntryKind::Folder);
}
bool IsLink(const TListedEntry& entry) {
  return entry.Kind == TEntryKind::Symlink || entry.Kind == TEntryKind::Hardlink;
}

// Writes the job's files and folders on a thread of its own, with a reader of its own.
void WriteEntries(TWorkerJob job) {
  TUtf8Locale utf8;
  TWorkerState& state = *job.State;
  TReaderPtr reader = OpenArchiveReader(*job.Package, job.Format);
  if (!reader) {
    state.ReadFailed = true;
    return state.AddCpuTime();
  }
  TEntryWriter writer(job.Root, job.UndeclaredLimit);
  const std::vector<bool>& mine = *job.Mine;
  archive_entry* entry = nullptr;
  for (size_t index = 0; index < mine.size(); ++index) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      state.ReadFailed = true;
      break;
    }
    if (!mine[index]) continue;
    // The entry as this reader sees it decides: only files and folders are written here.
    const char* path = archive_entry_pathname(entry);
    const auto parts = SplitRelativePath(path ? path : "");
    const TEntryKind kind = KindOf(entry);
    bool ok = false;
    if (parts && kind == TEntryKind::Folder) ok = writer.MakeFolder(*parts, entry);
    if (parts && kind == TEntryKind::File) ok = writer.WriteFile(*parts, reader.get(), entry);
    // A data error in the archive itself may leave the reader unusable: the next header read
    // tells, and ends the loop.
    ok ? ++state.Extracted : ++state.Refused;
  }
  state.AddCpuTime();
}

// Splits the files and folders over at most `workers` threads by size, largest first, so that
// each thread gets about the same number of bytes. Entries that share a name go to one thread,
// which writes them in archive order: the last one wins, as when unpacking in one pass.
std::vector<std::vector<bool>> PlanWorkers(const TListing& listing, unsigned workers) {
  struct TItem {
    int64_t Cost;
    size_t Index;
  };
  std::vector<TItem> items;
  for (size_t i = 0; i < listing.Entries.size(); ++i) {
    const TListedEntry& entry = listing.Entries[i];
    // Every entry costs a little beyond its bytes (a file to create).
    if (ForWorkers(entry)) items.push_back({std::max<int64_t>(entry.DeclaredSize, 0) + 4096, i});
  }
  workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(items.size())));
  std::vector<std::vector<bool>> plan(workers, std::vector<bool>(listing.Entries.size(), false));
  std::vector<int64_t> load(workers, 0);
  std::map<std::string, size_t> workerOf;
  std::stable_sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) { return a.Cost > b.Cost; });
  for (const auto& item : items) {
    auto [it, fresh] = workerOf.try_emplace(listing.Entries[item.Index].Key, 0);
    if (fresh) it->second = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[it->second] += item.Cost;
    plan[it->second][item.Index] = true;
  }
  return plan;
}

struct TMadeLink {
  TPathParts Folder;
  std::string Name;
  std::string Target;
};

bool MakeSymlink(int root, const TListedEntry& entry, std::vector<TMadeLink>& made) {
  const TPathParts folderParts(entry.Parts->begin(), entry.Parts->end() - 1);
  const std::string& name = entry.Parts->back();
  const TFd folder = OpenFolderBelow(root, folderParts, folderParts.size(), /*create=*/true);
  if (!folder.Valid() || !LinkStaysInside(root, folderParts, entry.LinkTarget) || !ClearName(folder.Get(), name) ||
      symlinkat(entry.LinkTarget.c_str(), folder.Get(), name.c_str()) != 0)
    return false;
  made.push_back({folderParts, name, entry.LinkTarget});
  return true;
}

// A hard link only to a regular file that lies below the root.
bool MakeHardlink(int root, const TListedEntry& entry) {
  const auto source = SplitRelativePath(entry.LinkTarget);
  if (!source || source->empty()) return false;
  const TFd sourceFolder = OpenFolderBelow(root, *source, source->size() - 1, /*create=*/false);
  struct stat st{};
  if (!sourceFolder.Valid() || fstatat(sourceFolder.Get(), source->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  const TFd folder = OpenFolderBelow(root, *entry.Parts, entry.Parts->size() - 1, /*create=*/true);
  return folder.Valid() && ClearName(folder.Get(), entry.Parts->back()) &&
         linkat(sourceFolder.Get(), source->back().c_str(), folder.Get(), entry.Parts->back().c_str(), 0) == 0;
}

// Makes the links in archive order once every file and folder exists, so that no worker ever
// meets one. A link whose name a later entry takes is skipped (the later entry stands).
void MakeLinks(int root, const TListing& listing, unsigned& extracted, unsigned& refused) {
  std::vector<TMadeLink> made;
  for (const TListedEntry& entry : listing.Entries) {
    if (!IsLink(entry)) continue;
    const bool named = entry.Parts && !entry.Parts->empty();
    if (named && entry.Replaced) {
      ++extracted;
      continue;
    }
    const bool ok = named && (entry.Kind == TEntryKind::Symlink ? MakeSymlink(root, entry, made)
                                                                 : MakeHardlink(root, entry));
    ok ? ++extracted : ++refused;
  }
  // A later link can turn an earlier one outward (t -> a/.. before a -> .), and so can removing
  // one: check them all again until none leads out.
  for (bool removed = true; removed;) {
    removed = false;
    for (auto it = made.begin(); it != made.end();) {
      if (LinkStaysInside(root, it->Folder, it->Target)) {
        ++it;
        continue;
      }
      const TFd folder = OpenFolderBelow(root, it->Folder, it->Folder.size(), /*create=*/false);
      if (folder.Valid()) unlinkat(folder.Get(), it->Name.c_str(), 0);
      --extracted;
      ++refused;
      removed = true;
      it = made.erase(it);
    }
  }
}

// A link as a text that tells two links apart: where it is and what it names.
std::string KeyOf(const TLinkAt& link) {
  std::string key;
  for (const auto& part : link.Folder) key += part + '/';
  return key + link.Name + '\0' + link.Target;
}

// The links below the root that lead out of it as the tree is now.
std::set<std::string> OutwardLinks(int root, const std::vector<TLinkAt>& links) {
  std::set<std::string> outward;
  for (const TLinkAt& link : links)
    if (!LinkStaysInside(root, link.Folder, link.Target)) outward.insert(KeyOf(link));
  return outward;
}

// Links that were in the target before unpacking are judged again: a name this archive made or
// replaced can turn one outward (l -> n/../.. once n becomes a link or a folder elsewhere). Such
// a link is removed; one that led out before (the user's own) stays as it was.
void RemoveLinksTurnedOutward(int root, const std::set<std::string>& outwardBefore) {
  for (bool removed = true; removed;) {
    removed = false;
    for (const TLinkAt& link : LinksBelow(root)) {
      if (outwardBefore.count(KeyOf(link)) || LinkStaysInside(root, link.Folder, link.Target)) continue;
      const TFd folder = OpenFolderBelow(root, link.Folder, link.Folder.size(), /*create=*/false);
      if (folder.Valid() && unlinkat(folder.Get(), link.Name.c_str(), 0) == 0) removed = true;
    }
  }
}

// Folder times last: writing into a folder changes its time.
void SetFolderTimes(int root, const TListing& listing) {
  for (const TListedEntry& entry : listing.Entries) {
    if (entry.Kind != TEntryKind::Folder || !entry.Parts || entry.Replaced || !entry.HasTime) continue;
    const TFd folder = OpenFolderBelow(root, *entry.Parts, entry.Parts->size(), /*create=*/false);
    const timespec times[2] = {{0, UTIME_OMIT}, entry.Modified};
    // A folder that keeps the time of its making is no failure of the unpacking.
    if (folder.Valid()) (void)futimens(folder.Get(), times);
  }
}

uint64_t DeclaredBytes(const TListing& listing) {
  uint64_t total = 0;
  for (const TListedEntry& entry : listing.Entries) {
    if (entry.Kind != TEntryKind::File || entry.DeclaredSize <= 0) continue;
    const uint64_t size = static_cast<uint64_t>(entry.DeclaredSize);
    total = total > std::numeric_limits<uint64_t>::max() - size ? std::numeric_limits<uint64_t>::max() : total + size;
  }
  return total;
}

// The target itself, or the nearest folder above it that exists: where its free space is asked.
std::string ExistingFolderOf(const std::string& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec);
  while (!ec && !os::DirectoryExists(path.string()) && path != path.parent_path()) path = path.parent_path();
  return path.string();
}

}  // namespace

TExtractResult TArchiveExtractor::Extract(const std::string& package, TArchiveFormat format,
                                          const std::string& targetFolder, const TExtractOptions& options) {
  TUtf8Locale utf8;  // names listed here as the workers read them
  TExtractResult result;
  const double startCpu = ThreadCpuSeconds();
  std::error_code ec;
  const std::string absPackage = fs::absolute(package, ec).string();
  if (ec) return result;
  TListing listing;
  {
    const TReaderPtr reader = OpenArchiveReader(absPackage, format);
    if (!reader) return result;
    listing = ListEntries(reader.get());
  }

  // Before anything is written: the declared sizes must fit into the free space.
  const std::string existing = ExistingFolderOf(targetFolder);
  result.DeclaredBytes = DeclaredBytes(listing);
  result.FreeBytes = options.FreeSpace ? options.FreeSpace(existing) : os::FreeSpace(existing);
  if (result.DeclaredBytes > result.FreeBytes) {
    result.Opened = true;
    result.NoSpace = true;
    return result;
  }
  const int64_t undeclaredLimit = static_cast<int64_t>(
      std::min<uint64_t>(result.FreeBytes - result.DeclaredBytes, std::numeric_limits<int64_t>::max()));

  if (!os::ForceDirectories(targetFolder, 0755)) return result;
  const TFd root = OpenOwnFolder(targetFolder);
  if (!root.Valid()) return result;
  result.Opened = true;

  // Only a target that already holds links needs them judged again afterwards.
  const std::vector<TLinkAt> linksBefore = LinksBelow(root.Get());
  const std::set<std::string> outwardBefore = OutwardLinks(root.Get(), linksBefore);

  unsigned refused = 0;
  for (const TListedEntry& entry : listing.Entries)
    if (!ForWorkers(entry) && !IsLink(entry)) ++refused;  // pipes, devices, climbing or absolute paths
  unsigned workers = 1;
  if (format == TArchiveFormat::Zip) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    workers = std::min(options.MaxWorkers ? options.MaxWorkers : cores, kWorkerCap);
  }
  const std::vector<std::vector<bool>> plan = PlanWorkers(listing, workers);

  TWorkerState state;
  std::vector<std::thread> threads;
  threads.reserve(plan.size());
  for (const auto& mine : plan) {
    try {
      threads.emplace_back(WriteEntries,
                           TWorkerJob{&absPackage, format, root.Get(), undeclaredLimit, &mine, &state});
    } catch (const std::system_error&) {
      state.ReadFailed = true;  // no thread for the rest: their share stays unwritten
      break;
    }
  }
  for (auto& t : threads) t.join();

  unsigned extracted = state.Extracted;
  refused += state.Refused;
  MakeLinks(root.Get(), listing, extracted, refused);
  if (!linksBefore.empty()) RemoveLinksTurnedOutward(root.Get(), outwardBefore);
  SetFolderTimes(root.Get(), listing);

  result.Workers = static_cast<unsigned>(threads.size());
  result.Extracted = extracted;
  result.Refused = refused;
  result.CriticalPathCpuSeconds = ThreadCpuSeconds() - startCpu + state.BusiestCpuSeconds;
  result.Complete = listing.Complete && !state.ReadFailed && refused == 0;
  return result;
}

}  // namespace mvgb::game
