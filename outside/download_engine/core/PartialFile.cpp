/*
 * Keeps the on-disk record of a segmented download: each segment's progress and the validators,
 * written as compact JSON and read back only when every field is sound. SortAndCheckCoverage then
 * checks the segments against the partial file's size before a resume relies on them. The progress
 * file is replaced through a temporary file. Helpers map write errors and the file-system type to
 * failure codes and report free space.
 */
#include "PartialFile.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Validators.h"
#include "contracts/DownloadEngineApi.h"
#include "text/Json.h"

namespace mvgb::download {

bool TProgressInfo::HasValidator() const { return !IfRangeValidator(*this).empty(); }

int64_t TProgressInfo::Received() const {
  int64_t sum = 0;
  // Each segment has received Next minus Begin bytes: segments {0,50,100} and {100,180,200} give
  // 50 + 80 = 130.
  for (const TSegment& s : Segments) sum += s.Next - s.Begin;
  return sum;
}

bool TProgressInfo::SortAndCheckCoverage(int64_t partialSize) {
  if (Segments.empty()) return false;
  // With an unknown total, only a single open-ended segment from byte 0 is sound, and its received
  // bytes must all lie within the partial file.
  if (Total < 0) {  // a stream of unknown length: one part from byte 0
    const TSegment& s = Segments[0];
    return Segments.size() == 1 && s.Begin == 0 && s.End < 0 && s.Next <= partialSize;
  }
  std::sort(Segments.begin(), Segments.end(), [](const TSegment& a, const TSegment& b) { return a.Begin < b.Begin; });
  int64_t expected = 0;
  for (const TSegment& s : Segments) {
    // Sorted by start, each segment must begin where the last one ended and be non-empty: 0–100
    // then 100–250 with a total of 250 passes, while a gap or an overlap fails.
    if (s.Begin != expected || s.End <= s.Begin) return false;
    expected = s.End;
  }
  if (expected != Total) return false;
  // Several segments need a partial file of exactly the full size; a single segment needs at least
  // its received bytes and no more than the total.
  if (Segments.size() > 1) return partialSize == Total;
  return Segments[0].Next <= partialSize && partialSize <= Total;
}

std::string TProgressInfo::ToJson() const {
  text::Json segments = text::Json::array();
  for (const TSegment& s : Segments) segments.push_back(text::Json::array({s.Begin, s.Next, s.End}));
  text::Json j = {{"url", Url}, {"etag", ETag}, {"lastModified", LastModified}, {"total", Total},
                  {"segments", segments}};
  return text::WriteCompact(j);
}

std::optional<TProgressInfo> TProgressInfo::FromJson(const std::string& data) {
  const auto j = text::ParseJson(data);
  if (!j || !j->is_object()) return std::nullopt;
  TProgressInfo info;
  info.Url = text::JsonString(*j, "url");
  info.ETag = text::JsonString(*j, "etag");
  info.LastModified = text::JsonString(*j, "lastModified");
  // A total is a whole number, or absent while unknown; a fraction (or a number beyond 64 bits
  // written as one) is no sound record.
  const auto total = j->find("total");
  if (total != j->end() && !total->is_number_integer()) return std::nullopt;
  // An absent total reads as -1, the unknown length.
  info.Total = text::JsonInt(*j, "total", -1);
  const auto it = j->find("segments");
  if (it == j->end() || !it->is_array() || it->empty()) return std::nullopt;
  for (const auto& s : *it) {
    if (!s.is_array() || s.size() != 3 || !s[0].is_number_integer() || !s[1].is_number_integer() ||
        !s[2].is_number_integer())
      return std::nullopt;
    TSegment seg{s[0].get<int64_t>(), s[1].get<int64_t>(), s[2].get<int64_t>()};
    // An open-ended segment (End below 0) is allowed only with an unknown total; otherwise Next
    // may not pass End, and End may not pass the total.
    const bool sound = seg.Begin >= 0 && seg.Next >= seg.Begin &&
                       (seg.End < 0 ? info.Total < 0 : seg.Next <= seg.End && seg.End <= info.Total);
    if (!sound) return std::nullopt;
    info.Segments.push_back(seg);
  }
  return info;
}

// The partial file and its progress record sit beside the target under fixed suffixes.
std::string PartialPath(const std::string& target) { return target + ".mvdl"; }
std::string ProgressPath(const std::string& target) { return target + ".mvdl.json"; }

bool WriteProgressFile(const std::string& path, const std::string& json) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < json.size()) {
    const ssize_t n = ::write(fd, json.data() + done, json.size() - done);
    // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is synced and the descriptor closed before the rename, so the progress path is
  // replaced only by a complete record; any failure removes the temporary file.
  if (ok && ::fdatasync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<TProgressInfo> ReadProgressFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string data;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0 && data.size() < (1u << 20)) data.append(buffer, n);
  std::fclose(f);
  return TProgressInfo::FromJson(data);
}

int32_t FailureCodeForWriteErrno(int error, const std::string& path) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return kFailDiskFull;
    case EFBIG:
      // Too large a file is reported as the FAT limit only on a FAT file system; elsewhere it is a
      // plain write error.
      return IsOnFatFileSystem(path) ? kFailFatFileTooLarge : kFailWriteError;
    default:
      return kFailWriteError;
  }
}

int64_t FileSystemTypeAt(const std::string& path) {
  struct statfs fs {};
  // A failed statfs gives type 0.
  if (::statfs(path.c_str(), &fs) != 0) return 0;
  return static_cast<int64_t>(fs.f_type);
}

// A FAT file can hold at most 0xFFFFFFFF bytes, one byte short of 4 GiB.
bool TooLargeForFileSystem(int64_t size, int64_t type) { return type == kFatFileSystem && size > 0xFFFFFFFFLL; }

bool IsOnFatFileSystem(const std::string& path) { return FileSystemTypeAt(path) == kFatFileSystem; }

int64_t FreeBytesAt(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return -1;
  // Free space is the blocks available to unprivileged users times the fragment size; the result
  // is -1 when statvfs fails.
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

}  // namespace mvgb::download
