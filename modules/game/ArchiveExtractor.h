#pragma once
// Unpacking a game package archive (zip, 7z, rar) below a target folder with libarchive.
//
// Entries keep their stored paths and overwrite existing files. Nothing lands outside the target:
// absolute paths, ".." and extraction through symbolic links are refused by libarchive's secure
// extraction, and symbolic links whose target leads out of the folder are not created.
#include <string>

namespace mvgb::game {

enum class TArchiveFormat { Zip, SevenZip, Rar };

struct TExtractResult {
  bool Opened = false;     // the archive could be opened as the format
  bool Complete = false;   // every entry was read and written
  unsigned Extracted = 0;  // entries written
  unsigned Refused = 0;    // entries skipped as unsafe or failed to write
  unsigned Workers = 0;    // threads that wrote entries
  // Processor time on the critical path: the calling thread's listing plus the busiest worker.
  double CriticalPathCpuSeconds = 0;
};

struct TExtractOptions {
  /// Caps the threads that unpack a zip archive side by side (each with its own reader over the
  /// central directory); 0 picks one per processor core. 7z and rar archives are read in one
  /// pass (their solid blocks are sequential).
  unsigned MaxWorkers = 0;
  /// Each worker thread normally gets a private working folder set to the target, so that
  /// libarchive checks the stored relative paths itself. Where the system refuses that, or when
  /// this is false, entries are rebased onto the target's full path after refusing absolute
  /// paths here.
  bool PrivateWorkingFolder = true;
};

class TArchiveExtractor {
 public:
  /// Unpacks every entry of `package`, read as `format`, below `targetFolder` (created when
  /// missing). Entry names not marked as UTF-8 are read in the system ANSI code page; files are
  /// written with UTF-8 names.
  static TExtractResult Extract(const std::string& package, TArchiveFormat format,
                                const std::string& targetFolder, const TExtractOptions& options = {});
};

}  // namespace mvgb::game
