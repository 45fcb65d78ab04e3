#pragma once
// Reading game package archives with libarchive: a reader per format, and a listing of every
// entry (its kind, its path split into components, its declared size, a link's target) that
// the extractor plans with before anything is written.
#include <archive.h>
#include <locale.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveExtractor.h"
#include "SafeTree.h"

struct archive_entry;

namespace mvgb::game {

struct TReaderCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using TReaderPtr = std::unique_ptr<archive, TReaderCloser>;

/// A reader over `package` as `format`, or null. Names without a UTF-8 mark are read in the
/// system ANSI code page and given in the calling thread's locale (see TUtf8Locale).
TReaderPtr OpenArchiveReader(const std::string& package, TArchiveFormat format);

/// Makes this thread's text conversions use UTF-8 for file names, whatever the host's locale.
class TUtf8Locale {
 public:
  TUtf8Locale();
  ~TUtf8Locale();
  TUtf8Locale(const TUtf8Locale&) = delete;
  TUtf8Locale& operator=(const TUtf8Locale&) = delete;
 private:
  locale_t FLocale;
  locale_t FPrevious;
};

enum class TEntryKind { File, Folder, Symlink, Hardlink, Special };

/// What an entry is. Pipes, devices and sockets are Special; a type libarchive does not know is
/// a File, as unpacking tools treat it.
TEntryKind KindOf(archive_entry* entry);

struct TListedEntry {
  TEntryKind Kind = TEntryKind::File;
  std::optional<TPathParts> Parts;  // nullopt: an absolute or climbing path
  std::string Key;                  // the components joined: entries with one name share it
  int64_t DeclaredSize = -1;        // a file's unpacked size as the archive states it; -1: none
  std::string LinkTarget;           // a symbolic link's target text, or a hard link's source path
  bool Replaced = false;            // a later entry has the same name and takes its place
  bool HasTime = false;
  struct timespec Modified{};
};

struct TListing {
  std::vector<TListedEntry> Entries;
  bool Complete = false;  // every header was read
};

/// Lists the entries of an open reader (reads headers only, no data it can skip).
TListing ListEntries(archive* reader);

}  // namespace mvgb::game
