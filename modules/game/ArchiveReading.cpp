/*
 * Opens a libarchive reader for one of three formats, classifies entries and lists every header
 * before any data is read. OpenArchiveReader registers the format and its name code page, then
 * opens the file. ListEntries walks the headers on that reader, recording each entry's split path,
 * declared size, link target and time. When a later entry has the same joined key, it marks the
 * earlier one Replaced. TUtf8Locale is scoped and lives on a thread while names are read, so name
 * conversions there use UTF-8.
 */
#include "ArchiveReading.h"

#include <archive_entry.h>

#include <map>

#include "platform/Ansi.h"

namespace mvgb::game {

namespace {
// Each read from the package file asks for 64 KiB.
constexpr size_t kReadBlock = 64 * 1024;
}  // namespace

TReaderPtr OpenArchiveReader(const std::string& package, TArchiveFormat format) {
  TReaderPtr reader(archive_read_new());
  if (!reader) return nullptr;
  int r = ARCHIVE_OK;
  switch (format) {
    case TArchiveFormat::Zip: r = archive_read_support_format_zip(reader.get()); break;
    case TArchiveFormat::SevenZip: r = archive_read_support_format_7zip(reader.get()); break;
    case TArchiveFormat::Rar:
      r = archive_read_support_format_rar(reader.get());
      // Both the older rar reader and rar5 are registered, so either version of the format opens;
      // if the first registration fails, the second is skipped and null is returned.
      if (r == ARCHIVE_OK) r = archive_read_support_format_rar5(reader.get());
      break;
  }
  if (r != ARCHIVE_OK) return nullptr;
  // Names without a UTF-8 mark were written by Windows in its ANSI code page. The option only
  // exists for some formats, so its answer is not checked.
  const std::string codePage = os::AnsiCodePage();
  if (format == TArchiveFormat::Zip) archive_read_set_format_option(reader.get(), "zip", "hdrcharset", codePage.c_str());
  if (format == TArchiveFormat::Rar) archive_read_set_format_option(reader.get(), "rar", "hdrcharset", codePage.c_str());
  // On an open failure the unique_ptr frees the reader through TReaderCloser as it goes out of
  // scope.
  if (archive_read_open_filename(reader.get(), package.c_str(), kReadBlock) != ARCHIVE_OK) return nullptr;
  return reader;
}

TUtf8Locale::TUtf8Locale()
    : FLocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))), FPrevious(LC_GLOBAL_LOCALE) {
  // uselocale answers the thread's previous locale, kept so the destructor can put it back; when
  // "C.UTF-8" cannot be made, the thread keeps its locale.
  if (FLocale) FPrevious = uselocale(FLocale);
}

TUtf8Locale::~TUtf8Locale() {
  if (!FLocale) return;
  // The previous locale is installed again before freeing, as a locale object may not be freed
  // while it is still the thread's locale.
  uselocale(FPrevious);
  freelocale(FLocale);
}

TEntryKind KindOf(archive_entry* entry) {
  // Checked before the file type, so a hard link entry carrying a regular-file type is never taken
  // for a File.
  if (archive_entry_hardlink(entry)) return TEntryKind::Hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: return TEntryKind::Folder;
    case AE_IFLNK: return TEntryKind::Symlink;
    case AE_IFIFO:
    case AE_IFCHR:
    case AE_IFBLK:
    case AE_IFSOCK: return TEntryKind::Special;
    default: return TEntryKind::File;
  }
}

TListing ListEntries(archive* reader) {
  TListing listing;
  std::map<std::string, size_t> lastOfName;
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(reader, &entry);
    if (r == ARCHIVE_EOF) {
      listing.Complete = true;
      break;
    }
    // Warnings still yield a usable header; failed or fatal results stop the listing with Complete
    // left false.
    if (r < ARCHIVE_WARN) break;
    TListedEntry listed;
    listed.Kind = KindOf(entry);
    const char* path = archive_entry_pathname(entry);
    listed.Parts = SplitRelativePath(path ? path : "");
    if (listed.Parts)
      for (const auto& part : *listed.Parts) listed.Key += "/" + part;
    if (listed.Kind == TEntryKind::File && archive_entry_size_is_set(entry))
      listed.DeclaredSize = std::max<int64_t>(archive_entry_size(entry), 0);
    const char* link = listed.Kind == TEntryKind::Symlink    ? archive_entry_symlink(entry)
                       : listed.Kind == TEntryKind::Hardlink ? archive_entry_hardlink(entry)
                                                             : nullptr;
    listed.LinkTarget = link ? link : "";
    if (archive_entry_mtime_is_set(entry)) {
      listed.HasTime = true;
      listed.Modified = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    }
    if (listed.Parts) {
      // Example: "/a", "/b", "/a" at indices 0, 1, 2: the third finds index 0, marks it Replaced
      // and moves the map to 2. Entries without Parts never take part.
      auto [it, fresh] = lastOfName.try_emplace(listed.Key, listing.Entries.size());
      if (!fresh) {
        listing.Entries[it->second].Replaced = true;
        it->second = listing.Entries.size();
      }
    }
    // Refused entries are listed too, so indices follow the archive's header order.
    listing.Entries.push_back(std::move(listed));
  }
  return listing;
}

}  // namespace mvgb::game
