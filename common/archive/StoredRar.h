#pragma once
// A minimal RAR 4 writer: marker block, archive header, one stored (uncompressed) file header per
// entry with its data, end-of-archive block. The archive library reads RAR but cannot write it.
#include <cstdint>
#include <string>
#include <vector>

namespace mvgb::archive {

struct TRarEntry {
  std::string Path;   // with '/' between folders
  std::string Data;   // a file's contents, or a link's target
  uint32_t UnixMode;  // file type and permission bits (S_IFREG | 0644, S_IFDIR | 0755, ...)
};

/// The archive's bytes; every entry is stored with a Unix host's mode.
std::string MakeStoredRar(const std::vector<TRarEntry>& entries);

}  // namespace mvgb::archive
