#pragma once
// Small file helpers of the OS layer: whole-file reads, atomic replacement and an exclusive lock
// file. Internal to common/platform.
#include <string>

namespace mvgb::os {

enum class ReadResult { Ok, Missing, Failed };
/// Reads a whole file into `out`.
ReadResult ReadWholeFile(const std::string& path, std::string& out);
/// Replaces `path` with `bytes` so that a reader sees the old or the new file, never a half-written
/// one: a temporary file beside it is written, flushed to disk and renamed over it.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode = 0600);

/// Holds an exclusive flock on a lock file for its lifetime. Every holder opens the file anew,
/// so threads of one process exclude each other as separate processes do.
class FileLock {
 public:
  explicit FileLock(const std::string& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Locked() const { return FFd >= 0; }
 private:
  int FFd = -1;
};

}  // namespace mvgb::os
