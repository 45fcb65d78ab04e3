#pragma once
// The partial file of a download and its progress record.
//
// A download writes into "<target>.mvdl" and keeps beside it "<target>.mvdl.json": the address,
// the server's validators (ETag, Last-Modified), the total size and, per segment, the range and
// how far it has been written. A later task continues only when its parts cover the file exactly
// and the server confirms the same strong validator (Validators.h); the record is only ever
// written after the data it describes has reached the disk, so it never claims bytes the partial
// file does not hold.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvgb::download {

struct TSegment {
  int64_t Begin = 0;
  int64_t Next = 0;   // first byte not yet written
  int64_t End = -1;   // one past the last byte; -1 while the size is unknown
  bool Done() const { return End >= 0 && Next >= End; }
};

struct TProgressInfo {
  std::string Url;
  std::string ETag;
  std::string LastModified;
  int64_t Total = -1;
  std::vector<TSegment> Segments;

  /// Whether a server's answer can be checked against this record (a strong validator).
  bool HasValidator() const;
  int64_t Received() const;
  /// Sorts the parts by position; true when they cover the file exactly (no gap, no overlap,
  /// none empty) and agree with the partial file's size: a file split into parts has its full
  /// size; a single stream holds at least the bytes written and, when the size is known, not
  /// more than it.
  bool SortAndCheckCoverage(int64_t partialSize);
  std::string ToJson() const;
  static std::optional<TProgressInfo> FromJson(const std::string& text);
};

std::string PartialPath(const std::string& target);
std::string ProgressPath(const std::string& target);

/// Writes the record next to the partial file atomically (temporary file, then rename).
bool WriteProgressFile(const std::string& path, const std::string& json);
/// Reads a record; nullopt when missing or not a sound record (segments inside the total,
/// Next within its range).
std::optional<TProgressInfo> ReadProgressFile(const std::string& path);

/// The failure code for an errno of creating or writing the partial or target file.
int32_t FailureCodeForWriteErrno(int error, const std::string& path);
/// The type of the file system holding `path` (statfs's f_type), 0 when it cannot be told.
int64_t FileSystemTypeAt(const std::string& path);
/// FAT12/16/32 and vfat, which hold at most 4 GiB - 1 bytes per file.
inline constexpr int64_t kFatFileSystem = 0x4d44;
/// Whether a file of `size` bytes is larger than one file of a file system of `type` may be.
bool TooLargeForFileSystem(int64_t size, int64_t type);
/// True when `path` lies on a FAT file system (4 GiB - 1 per file).
bool IsOnFatFileSystem(const std::string& path);
/// Free bytes for an unprivileged writer on the file system of `path`, or -1 when unknown.
int64_t FreeBytesAt(const std::string& path);

}  // namespace mvgb::download
