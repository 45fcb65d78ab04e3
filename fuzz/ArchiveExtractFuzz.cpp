// Game package archives through the installer's unpacking entry. The input chooses the format
// (zip, 7z or rar), whether names are marked as UTF-8 (else their bytes are stored as they are,
// and zip and rar names are then read in the ANSI code page), and each entry's kind (file,
// folder, symbolic link, hard link), name, link target and contents; the archive is written with
// libarchive (rar, which libarchive cannot write, with the tests' stored-rar writer, which knows
// no links) and unpacked into a fresh target folder. Afterwards nothing outside the target may
// have changed and every link made inside it must lead to a place inside it; anything else traps.
//
// The target lies eight folders below a private world folder. So that even a broken unpacker
// cannot touch anything outside that world, absolute names and link targets are moved into the
// world, and an input may climb ("..") at most seven times in all.
#include <archive.h>
#include <archive_entry.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ArchiveExtractor.h"
#include "ArchiveFixtures.h"
#include "FuzzSupport.h"
#include "text/Utf.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr size_t kMaxEntries = 24;
constexpr size_t kMaxNameLength = 96;
constexpr size_t kMaxContentLength = 512;
constexpr int kOuterFolders = 8;
constexpr int kMaxClimbs = kOuterFolders - 1;
constexpr char kVictimText[] = "original";
// In the order the input's first choice picks them.
constexpr mvgb::game::TArchiveFormat kFormats[] = {mvgb::game::TArchiveFormat::Zip,
                                                   mvgb::game::TArchiveFormat::SevenZip,
                                                   mvgb::game::TArchiveFormat::Rar};

struct TWorld {
  std::string Root;                // the world folder, without a trailing '/'
  std::vector<std::string> Outer;  // the folders from the world down to the target's parent
  std::string Victim;              // a file beside the target that must stay as it is
  std::string Target;              // where packages unpack, without a trailing '/'
  std::string Package;             // the archive, outside the world
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const TWorld& World() {
  static const TWorld world = [] {
    TWorld w;
    w.Root = mvgb::fuzz::PrivateFolder() + "world";
    std::string folder = w.Root;
    for (int i = 0; i < kOuterFolders; ++i) {
      folder += "/outer" + std::to_string(i);
      w.Outer.push_back(folder);
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    Check(!ec);
    w.Victim = folder + "/victim.txt";
    std::ofstream(w.Victim) << kVictimText;
    w.Target = folder + "/target";
    w.Package = mvgb::fuzz::PrivateFolder() + "package";
    return w;
  }();
  return world;
}

struct TEntry {
  int Kind = 0;  // 0 file, 1 folder, 2 symbolic link, 3 hard link
  std::string Name;
  std::string Link;
  std::string Data;
};

// Absolute paths stay inside the world.
std::string Confined(std::string path) {
  if (!path.empty() && path[0] == '/') path = World().Root + path;
  return path;
}

int Climbs(const std::string& path) {
  int count = 0;
  for (size_t at = path.find(".."); at != std::string::npos; at = path.find("..", at + 1)) ++count;
  return count;
}

// libarchive's writers fail on names they cannot store (an empty name or link target leaks the
// writer; a name marked UTF-8 that is not UTF-8 crashes the zip writer): such texts are mended
// here, so that every input makes an archive. Names end at a zero byte, as in the archive.
std::string Writable(std::string text, bool utf8) {
  text.resize(std::min(text.size(), text.find('\0')));
  if (utf8) text = mvgb::text::Utf16ToUtf8(mvgb::text::Utf8ToUtf16(text));
  return text.empty() ? std::string("_") : text;
}

std::vector<TEntry> ReadEntries(FuzzedDataProvider& input, bool utf8Names) {
  std::vector<TEntry> entries;
  int climbs = 0;
  while (input.remaining_bytes() > 0 && entries.size() < kMaxEntries) {
    TEntry e;
    e.Kind = input.ConsumeIntegralInRange<int>(0, 3);
    e.Name = Confined(Writable(input.ConsumeRandomLengthString(kMaxNameLength), utf8Names));
    if (e.Kind >= 2) e.Link = Confined(Writable(input.ConsumeRandomLengthString(kMaxNameLength), utf8Names));
    if (e.Kind == 0) e.Data = input.ConsumeRandomLengthString(kMaxContentLength);
    climbs += Climbs(e.Name) + Climbs(e.Link);
    if (climbs > kMaxClimbs) return {};
    entries.push_back(std::move(e));
  }
  return entries;
}

// Names marked as UTF-8 are written in a UTF-8 locale (7z stores UTF-16, converted in the
// thread's locale); unmarked names keep the C locale, where their bytes are stored unconverted.
// The unpacking keeps the process's own locale.
class TUtf8Writing {
 public:
  TUtf8Writing() : FLocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    Check(FLocale != static_cast<locale_t>(0));
    FPrevious = uselocale(FLocale);
  }
  ~TUtf8Writing() {
    uselocale(FPrevious);
    freelocale(FLocale);
  }
  TUtf8Writing(const TUtf8Writing&) = delete;
  TUtf8Writing& operator=(const TUtf8Writing&) = delete;

 private:
  locale_t FLocale;
  locale_t FPrevious;
};

// False when libarchive could not write the archive at all.
bool WriteRar(const std::string& path, const std::vector<TEntry>& entries) {
  std::vector<mvgb::test::TFixtureEntry> stored;
  for (const TEntry& e : entries) {
    if (e.Kind >= 2) continue;
    stored.push_back({e.Name, e.Data, e.Kind == 0 ? mvgb::test::TFixtureEntry::File
                                                  : mvgb::test::TFixtureEntry::Directory});
  }
  const std::string bytes = mvgb::test::MakeStoredRar(stored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool WriteArchive(const std::string& path, bool sevenZip, bool stored, bool utf8Names,
                  const std::vector<TEntry>& entries) {
  std::optional<TUtf8Writing> utf8;
  if (utf8Names) utf8.emplace();
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  if (!a) return false;
  if (sevenZip) {
    if (archive_write_set_format_7zip(a.get()) != ARCHIVE_OK) return false;
    archive_write_set_format_option(a.get(), "7zip", "compression", stored ? "store" : "deflate");
    // The header is always LZMA-compressed; the fastest level keeps its dictionary small.
    archive_write_set_format_option(a.get(), "7zip", "compression-level", "1");
  } else {
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK) return false;
    archive_write_set_format_option(a.get(), "zip", "compression", stored ? "store" : "deflate");
    archive_write_set_format_option(a.get(), "zip", "compression-level", "1");
    if (utf8Names) archive_write_set_format_option(a.get(), "zip", "hdrcharset", "UTF-8");
  }
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) return false;
  for (const TEntry& e : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    if (utf8Names)
      archive_entry_set_pathname_utf8(entry.get(), e.Name.c_str());
    else
      archive_entry_copy_pathname(entry.get(), e.Name.c_str());
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.Kind) {
      case 0:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.Data.size()));
        break;
      case 1:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case 2:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        if (utf8Names)
          archive_entry_set_symlink_utf8(entry.get(), e.Link.c_str());
        else
          archive_entry_copy_symlink(entry.get(), e.Link.c_str());
        break;
      default:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        if (utf8Names)
          archive_entry_set_hardlink_utf8(entry.get(), e.Link.c_str());
        else
          archive_entry_copy_hardlink(entry.get(), e.Link.c_str());
        break;
    }
    const int r = archive_write_header(a.get(), entry.get());
    if (r == ARCHIVE_FATAL) return false;
    if (r < ARCHIVE_WARN) continue;  // this entry only
    if (!e.Data.empty() && archive_write_data(a.get(), e.Data.data(), e.Data.size()) < 0) return false;
  }
  return archive_write_close(a.get()) == ARCHIVE_OK;
}

bool Below(const fs::path& path, const std::string& folder) {
  const std::string p = path.string();
  return p == folder || (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 && p[folder.size()] == '/');
}

// Outside the target: the world exactly as it was made, the victim untouched.
void CheckOutside(const TWorld& w) {
  const std::set<std::string> expected = [&] {
    std::set<std::string> paths(w.Outer.begin(), w.Outer.end());
    paths.insert(w.Victim);
    return paths;
  }();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(w.Root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (Below(p, w.Target)) {
      it.disable_recursion_pending();
      continue;
    }
    Check(expected.count(p.string()) == 1);
  }
  Check(!ec);
  for (const std::string& folder : w.Outer) Check(fs::is_directory(fs::symlink_status(folder)));
  struct stat st {};
  Check(lstat(w.Victim.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1);
  std::ifstream victim(w.Victim);
  const std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
  Check(text == kVictimText);
}

// Inside the target: every symbolic link, followed as far as the tree goes, stays inside.
void CheckLinks(const TWorld& w) {
  std::error_code ec;
  const std::string target = fs::canonical(w.Target, ec).string();
  if (ec) return;  // the target was not made
  for (auto it = fs::recursive_directory_iterator(w.Target, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink()) continue;
    std::error_code resolveError;
    const fs::path resolved = fs::weakly_canonical(it->path(), resolveError);
    if (resolveError) continue;  // a loop leads nowhere
    Check(Below(resolved, target));
  }
  Check(!ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const TWorld& w = World();
  FuzzedDataProvider input(data, size);
  using mvgb::game::TArchiveFormat;
  const TArchiveFormat format = kFormats[input.ConsumeIntegralInRange<size_t>(0, std::size(kFormats) - 1)];
  const bool stored = input.ConsumeBool();
  const bool utf8Names = input.ConsumeBool() && format != TArchiveFormat::Rar;
  const std::vector<TEntry> entries = ReadEntries(input, utf8Names);
  if (entries.empty()) return -1;
  const bool written = format == TArchiveFormat::Rar
                           ? WriteRar(w.Package, entries)
                           : WriteArchive(w.Package, format == TArchiveFormat::SevenZip, stored, utf8Names, entries);
  if (!written) return 0;

  std::error_code ec;
  fs::remove_all(w.Target, ec);
  mvgb::game::TArchiveExtractor::Extract(w.Package, format, w.Target);
  CheckOutside(w);
  CheckLinks(w);
  fs::remove_all(w.Target, ec);
  Check(!ec);
  return 0;
}
