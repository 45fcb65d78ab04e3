#include "EntryWriter.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mvgb::game {

namespace {

bool WriteAt(int fd, const char* data, size_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Copies the entry's data; false on a read or write error, a damaged entry (the reader only warns
// of a checksum that does not match) or when a block reaches past `limit`.
bool CopyData(archive* reader, int fd, int64_t limit, int64_t& end) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  end = 0;
  while (true) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK) return false;
    if (offset < 0 || size > static_cast<uint64_t>(limit) || offset > limit - static_cast<int64_t>(size)) return false;
    if (!WriteAt(fd, static_cast<const char*>(block), size, offset)) return false;
    end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
  }
}

// The entry's times for futimens and utimensat; unset times are left alone.
void TimesOf(archive_entry* entry, struct timespec (&times)[2]) {
  times[0] = archive_entry_atime_is_set(entry) ? timespec{archive_entry_atime(entry), archive_entry_atime_nsec(entry)}
                                               : timespec{0, UTIME_OMIT};
  times[1] = archive_entry_mtime_is_set(entry) ? timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}
                                               : timespec{0, UTIME_OMIT};
}

}  // namespace

int TEntryWriter::ParentOf(const TPathParts& parts) {
  const TPathParts parent(parts.begin(), parts.end() - 1);
  if (!FParent.Valid() || parent != FParentParts) {
    FParent = OpenFolderBelow(FRoot, parent, parent.size(), /*create=*/true);
    FParentParts = parent;
  }
  return FParent.Get();
}

bool TEntryWriter::MakeFolder(const TPathParts& parts, archive_entry* entry) {
  if (parts.empty()) return true;
  const int parent = ParentOf(parts);
  if (parent < 0) return false;
  const char* name = parts.back().c_str();
  const mode_t mode = (archive_entry_perm(entry) & 0777) | 0700;  // its owner can fill it
  if (mkdirat(parent, name, mode) != 0) {
    if (errno != EEXIST) return false;
    struct stat st{};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // A file or link of that name gives way, as a later entry of one name replaces an earlier.
    if (!S_ISDIR(st.st_mode) && (!ClearName(parent, parts.back()) || mkdirat(parent, name, mode) != 0)) return false;
  }
  return true;
}

bool TEntryWriter::WriteFile(const TPathParts& parts, archive* reader, archive_entry* entry) {
  if (parts.empty()) return false;
  const int parent = ParentOf(parts);
  if (parent < 0 || !ClearName(parent, parts.back())) return false;
  // A new file, never an existing one: no link and no hard link to elsewhere is written through.
  const mode_t mode = archive_entry_perm(entry) & 0777;
  const TFd file(openat(parent, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file.Valid()) return false;
  const bool declared = archive_entry_size_is_set(entry);
  const int64_t limit = declared ? std::max<int64_t>(archive_entry_size(entry), 0) : FUndeclaredLimit;
  int64_t end = 0;
  struct timespec times[2];
  TimesOf(entry, times);
  const bool ok = CopyData(reader, file.Get(), limit, end) && (!declared || end == limit) &&
                  futimens(file.Get(), times) == 0;
  if (!ok) unlinkat(parent, parts.back().c_str(), 0);  // a damaged file is not left behind
  return ok;
}

}  // namespace mvgb::game
