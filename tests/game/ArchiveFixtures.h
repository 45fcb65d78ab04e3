#pragma once
// Small game packages made by the tests themselves: zip and 7z through libarchive's writer, rar
// through RarWriter (libarchive cannot write rar).
#include <string>
#include <vector>

namespace mvgb::test {

struct TFixtureEntry {
  enum TKind { File, Directory, Symlink };
  std::string Path;
  std::string Data;  // file contents, or the link target of a symbolic link
  TKind Kind = File;
  int Mode = 0644;
};

/// Writes `entries` as an archive of `format` ("zip", "7z" or "rar"); throws on failure.
void WriteArchive(const std::string& path, const std::string& format, const std::vector<TFixtureEntry>& entries);

/// A RAR 4 archive with stored (uncompressed) files and folders.
std::string MakeStoredRar(const std::vector<TFixtureEntry>& entries);

}  // namespace mvgb::test
