#pragma once
// Small game packages made by the tests themselves: zip and 7z through libarchive's writer, rar
// through RarWriter (libarchive cannot write rar), and zip members whose headers lie about their
// sizes through ZipWriter (libarchive's writer records the true sizes).
#include <cstdint>
#include <string>
#include <vector>

namespace mvgb::test {

struct TFixtureEntry {
  enum TKind { File, Directory, Symlink, Fifo, CharDevice };
  std::string Path;
  std::string Data;  // file contents, or the link target of a symbolic link
  TKind Kind = File;
  int Mode = 0644;
};

/// Writes `entries` as an archive of `format` ("zip", "7z" or "rar"); throws on failure.
void WriteArchive(const std::string& path, const std::string& format, const std::vector<TFixtureEntry>& entries);

/// A RAR 4 archive with stored (uncompressed) files, folders, links and special files.
std::string MakeStoredRar(const std::vector<TFixtureEntry>& entries);

/// One member of a hand-made zip archive.
struct TZipMember {
  std::string Name;
  std::string Packed;         // the member's bytes as stored (raw deflate data when Deflated)
  uint32_t Crc = 0;           // CRC-32 of the unpacked bytes
  uint64_t DeclaredSize = 0;  // the unpacked size the headers claim
  bool Deflated = false;
};

/// A stored member; its headers claim `declaredSize` bytes (by default its true size).
TZipMember StoredMember(const std::string& name, const std::string& data, uint64_t declaredSize = UINT64_MAX);
/// A deflated member that unpacks to `mebibytes` MiB of zero bytes (about 1 KiB packed per MiB)
/// while its headers claim `declaredSize` bytes.
TZipMember ZerosMember(const std::string& name, unsigned mebibytes, uint64_t declaredSize);
/// A zip archive of `members` (zip64 size fields where a size needs them).
std::string MakeZip(const std::vector<TZipMember>& members);

}  // namespace mvgb::test
