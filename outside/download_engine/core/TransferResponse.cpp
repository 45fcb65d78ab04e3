// TTransferTask: examining the server's answer and deciding the layout of the download.
#include "TransferTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ProgressSaver.h"
#include "SpeedLimiter.h"
#include "TransferInternals.h"
#include "UrlText.h"
#include "Validators.h"
#include "contracts/DownloadEngineApi.h"

namespace mvgb::download {

using namespace detail;

namespace {

// "bytes a-b/total" (total may be "*", given as -1).
bool ParseContentRange(const std::string& value, int64_t* first, int64_t* last, int64_t* total) {
  long long a = 0;
  long long b = 0;
  char rest[32] = {};
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%31s", &a, &b, rest) != 3) return false;
  *first = a;
  *last = b;
  if (rest[0] == '*') {
    *total = -1;
  } else {
    char* end = nullptr;
    const long long t = std::strtoll(rest, &end, 10);
    if (end == rest || *end != '\0') return false;
    *total = t;
  }
  return a >= 0 && b >= a && (*total < 0 || b < *total);
}

}  // namespace

// ---- the server's answer ----

bool TTransferTask::AcceptResponse(TConnection& conn) {
  long status = 0;
  curl_easy_getinfo(conn.Easy, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  if (conn.Probe && curl_easy_getinfo(conn.Easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    FEffectiveUrl = effective;
    FServer = ServerOf(FEffectiveUrl);
  }
  TSegment& seg = FInfo.Segments[conn.Segment];
  if (status == 429 || status >= 500) {
    // Busy, or one connection too many for this server: retried like a dropped connection.
    conn.ServerError = true;
    return false;
  }
  if (status == 206) {
    const bool accepted = AcceptPartialContent(conn, seg);
    if (accepted) MarkReceiving(conn);
    return accepted;
  }
  if (status == 200) {
    if (!conn.Probe) {
      curl_off_t length = -1;
      curl_easy_getinfo(conn.Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      const bool otherLength = length >= 0 && FInfo.Total >= 0 && length != FInfo.Total;
      if (otherLength || OtherVersion(FInfo, conn.ETag, conn.LastModified)) {
        FPendingRestart = true;  // the file changed while its parts were being fetched
        return false;
      }
      // Nothing shows another version. Beside other connections of the task the server (or a
      // proxy) refuses this one; to a connection alone it sends no parts any more: the download
      // starts over as one stream.
      if (conn.Accompanied) conn.ServerError = true;
      else FPendingRestart = true;
      return false;
    }
    MarkReceiving(conn);
    AcceptFullContent(conn);
    return FPendingFailure == 0;
  }
  if (status == 416 && conn.Probe && conn.RangeBegin > 0) {
    FPendingRestart = true;  // the stored progress does not fit the file any more
    return false;
  }
  RequestFailure(kFailResourceInvalid);  // 404, 410, other 4xx, and answers without a body
  return false;
}

bool TTransferTask::AcceptPartialContent(TConnection& conn, TSegment& seg) {
  int64_t first = 0;
  int64_t last = 0;
  int64_t total = 0;
  if (!ParseContentRange(conn.ContentRange, &first, &last, &total) || first != conn.RangeBegin) {
    RequestFailure(kFailResourceUnstable);  // the server contradicts what it was asked
    return false;
  }
  // Never join parts of two versions of the file: a part joins bytes already written (or
  // parts of other answers) only when its strong validator matched.
  const bool joins = FLayoutDecided || FInfo.Received() > 0;
  if (joins) {
    const bool sameSize = FInfo.Total < 0 || total == FInfo.Total;
    if (!SameVersion(FInfo, conn.ETag, conn.LastModified) || !sameSize) {
      FPendingRestart = true;
      return false;
    }
  }
  if (!FLayoutDecided) {
    FRangesAccepted = true;
    if (!joins) {
      FInfo.ETag = conn.ETag;
      FInfo.LastModified = StrongLastModified(conn.LastModified, conn.Date);
    }
    if (!conn.ContentDisposition.empty())
      FServerFileName = FileNameFromContentDisposition(conn.ContentDisposition);
    FInfo.Total = total;
    if (total >= 0 && seg.End < 0) seg.End = total;
    DecideLayout();
    return FPendingFailure == 0;
  }
  return true;
}

void TTransferTask::AcceptFullContent(TConnection& conn) {
  // A whole file: the first answer of a fresh download, or a server that cannot (or, for a
  // changed file, will not) continue. Either way the download starts from byte 0 with it.
  if (FInfo.Received() > 0 || FInfo.Segments.size() > 1) {
    FHost.Saver().Flush();
    ::unlink(FProgressPath.c_str());
    if (::ftruncate(FFd, 0) != 0) {
      RequestFailure(FailureCodeForWriteErrno(errno, FOptions.Folder));
      return;
    }
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.Received = 0;
    FSnapshot.ResumedFrom = 0;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(conn.Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  FInfo.ETag = conn.ETag;
  FInfo.LastModified = StrongLastModified(conn.LastModified, conn.Date);
  FInfo.Total = length >= 0 ? static_cast<int64_t>(length) : -1;
  FInfo.Segments = {TSegment{0, 0, FInfo.Total}};
  FAssigned.assign(1, true);
  conn.Segment = 0;
  conn.RangeBegin = 0;
  FRangesAccepted = conn.AcceptRanges == "bytes";
  FPreallocated = false;
  FAllocatePending = false;
  FLayoutDecided = false;
  if (!conn.ContentDisposition.empty()) FServerFileName = FileNameFromContentDisposition(conn.ContentDisposition);
  DecideLayout();
}

void TTransferTask::DecideLayout() {
  FLayoutDecided = true;
  const int64_t total = FInfo.Total;
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.Total = std::max<int64_t>(total, 0);
    FSnapshot.LengthUnannounced = total < 0;
  }
  if (TooLargeForFileSystem(total, FOptions.FileSystemType(FOptions.Folder))) {
    RequestFailure(kFailFatFileTooLarge);
    return;
  }
  if (total > 0) {
    struct stat st {};
    const int64_t allocated = ::fstat(FFd, &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : 0;
    const int64_t free = FreeBytesAt(FOptions.Folder);
    if (free >= 0 && free < total - allocated) {
      RequestFailure(kFailDiskFull);
      return;
    }
  }
  const bool split = FOptions.AllowSegments && FRangesAccepted && total >= kSegmentThreshold &&
                     FInfo.HasValidator() && FInfo.Segments.size() == 1;
  if (split) {
    // The full size up front: parts are written in place. The room is reserved (AllocateFile)
    // once the first connections are under way: reserving a large file takes a while.
    if (::ftruncate(FFd, total) != 0) {
      RequestFailure(FailureCodeForWriteErrno(errno, FOptions.Folder));
      return;
    }
    FPreallocated = true;
    FAllocatePending = true;
    FLayoutTime = Clock::now();
    // As many parts as the most connections (of at most kMaxSegment): connections added later
    // take parts nobody has begun, a slow connection holds back little, and connections that
    // finish early take the next part over the connection they already have.
    TSegment& first = FInfo.Segments[0];
    const int64_t part = std::clamp<int64_t>(
        (total - first.Next) / std::max(FOptions.MaxConnections, 1) / 65536 * 65536, kMinSplit, kMaxSegment);
    const int64_t end = first.End;
    // A rest shorter than the smallest split goes with the part before it.
    auto partEnd = [&](int64_t begin) { return end - (begin + part) < kMinSplit ? end : begin + part; };
    first.End = partEnd(first.Next);
    for (int64_t begin = first.End; begin < end; begin = FInfo.Segments.back().End) {
      FInfo.Segments.push_back(TSegment{begin, begin, partEnd(begin)});
      FAssigned.push_back(false);
    }
  }
  if (FPreallocated) {
    const int start = FHeldAt > 0 ? std::min(FOptions.StartConnections, FHeldAt) : FOptions.StartConnections;
    FGrowth.Reset(start, FHeldAt > 0 ? start : FOptions.MaxConnections);
  }
  SaveProgress(false);
  FLastSave = Clock::now();
}

void TTransferTask::AllocateFile() {
  // A full disk shows here rather than in the middle of the download.
  FAllocatePending = false;
  if (::fallocate(FFd, 0, 0, FInfo.Total) != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    RequestFailure(FailureCodeForWriteErrno(errno, FOptions.Folder));
}

void TTransferTask::MarkReceiving(TConnection& conn) {
  conn.Receiving = true;
  FRefusalInDoubt = false;
  FSharedRefusals = 0;
  // The server takes at least as many at once as receive now (a refusal judged before this
  // answer came may have set the count lower).
  if (FHeldAt > 0) FHeldAt = std::max(FHeldAt, ReceivingConnections());
}

}  // namespace mvgb::download
