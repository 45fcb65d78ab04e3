#pragma once
// Unpacking a game package archive (zip, 7z, rar) below a target folder with libarchive.
//
// Entries keep their stored paths and overwrite existing files. Nothing lands outside the target:
// absolute paths and ".." are refused; every path is walked from the target's descriptor without
// following a link on any component; only regular files, folders and links are made (pipes and
// devices are refused); links are made after every file and folder, and only those whose target,
// resolved on the real tree, stays inside (checked again once all links exist; a link already in
// the target that the new entries turn outward is removed, one that led out before stays). The declared
// sizes are checked against the free space before anything is written, and no file grows past
// the size its entry declares.
#include <cstdint>
#include <functional>
#include <string>

namespace mvgb::game {

enum class TArchiveFormat { Zip, SevenZip, Rar };

struct TExtractResult {
  bool Opened = false;     // the archive could be opened as the format
  bool Complete = false;   // every entry was read and written
  bool NoSpace = false;    // the declared sizes exceed the free space: nothing was written
  uint64_t DeclaredBytes = 0;  // the files' declared sizes together
  uint64_t FreeBytes = 0;      // free space where the target lies, before unpacking
  unsigned Extracted = 0;  // entries written
  unsigned Refused = 0;    // entries skipped as unsafe or failed to write
  unsigned Workers = 0;    // threads that wrote entries
  // Processor time on the critical path: the calling thread's listing and links plus the busiest
  // worker.
  double CriticalPathCpuSeconds = 0;
};

struct TExtractOptions {
  /// Caps the threads that unpack a zip archive side by side (each with its own reader over the
  /// central directory); 0 picks one per processor core. 7z and rar archives are read in one
  /// pass (their solid blocks are sequential).
  unsigned MaxWorkers = 0;
  /// Free bytes in the file system of a folder; empty asks the system.
  std::function<uint64_t(const std::string& folder)> FreeSpace = nullptr;
};

class TArchiveExtractor {
 public:
  /// Unpacks every entry of `package`, read as `format`, below `targetFolder` (created when
  /// missing; nothing is unpacked when it is a link or another user's folder). Entry names not marked as UTF-8 are read in the system ANSI code page; files are
  /// written with UTF-8 names.
  static TExtractResult Extract(const std::string& package, TArchiveFormat format,
                                const std::string& targetFolder, const TExtractOptions& options = {});
};

}  // namespace mvgb::game
