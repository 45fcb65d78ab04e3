#include "TransferTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "ProgressSaver.h"
#include "SpeedLimiter.h"
#include "UrlText.h"
#include "contracts/DownloadEngineApi.h"

namespace mvgb::download {

namespace {
constexpr int kDropAttempts = 5;       // failed attempts in a row before 304
constexpr int kConnectAttempts = 3;    // before 801 or 301
constexpr int kMaxRestarts = 3;        // a file that keeps changing under us
constexpr int64_t kProductiveAttempt = 256 << 10;
constexpr long kBufferUnlimited = 1 << 20;
constexpr long kBufferCapped = 16 << 10;
constexpr auto kSaveInterval = std::chrono::seconds(1);

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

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

bool WriteAll(int fd, const char* data, size_t length, int64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}
}  // namespace

struct TTransferTask::TConnection {
  TTransferTask* Task = nullptr;
  CURL* Easy = nullptr;
  curl_slist* Headers = nullptr;
  size_t Segment = 0;
  bool Probe = false;       // its answer may set or reset the layout of the download
  int64_t RangeBegin = 0;
  bool Checked = false;     // the answer was examined
  bool ReachedEnd = false;  // stopped on purpose at the end of its segment
  bool Aborted = false;     // stopped by a decision of the task
  bool ServerError = false; // a 5xx answer
  bool Paused = false;
  int64_t AttemptBytes = 0;
  std::string ETag;
  std::string LastModified;
  std::string ContentRange;
  std::string AcceptRanges;
  std::string ContentDisposition;
  ~TConnection() {
    if (Easy) curl_easy_cleanup(Easy);
    curl_slist_free_all(Headers);
  }
};

TTransferTask::TTransferTask(int32_t id, TTaskOptions options, ITransferHost& host)
    : FId(id),
      FOptions(std::move(options)),
      FHost(host) {
  FPartialTarget = FOptions.FileName.empty()
                       ? FOptions.Folder + ".nxdl-" + std::to_string(::getpid()) + "-" + std::to_string(id)
                       : FOptions.Folder + FOptions.FileName;
  FPartialPath = PartialPath(FPartialTarget);
  FProgressPath = ProgressPath(FPartialTarget);
  FSnapshot.TargetPath = FOptions.FileName.empty() ? std::string() : FPartialTarget;
  FSnapshot.FileName = FOptions.FileName;
}

TTransferTask::~TTransferTask() {
  CloseConnections();
  if (FFd >= 0) ::close(FFd);
}

void TTransferTask::SetState(int32_t state) {
  std::lock_guard lock(FHost.SnapshotLock());
  FSnapshot.State = state;
  FSnapshot.Connections = static_cast<int32_t>(FConnections.size());
}

void TTransferTask::AddReceived(int64_t bytes) {
  std::lock_guard lock(FHost.SnapshotLock());
  FSnapshot.Received += bytes;
  if (FSnapshot.State == kTaskConnecting) FSnapshot.State = kTaskReceiving;
}

// ---- starting and stopping ----

bool TTransferTask::OpenPartial() {
  if (FOptions.Continue && !FOptions.FileName.empty()) {
    struct stat st {};
    if (::stat(FPartialPath.c_str(), &st) == 0) {
      FFd = ::open(FPartialPath.c_str(), O_RDWR | O_CLOEXEC);
      if (FFd < 0) {
        Finish(kTaskFailed, kFailPartialUnreadable);
        return false;
      }
      const auto info = ReadProgressFile(FProgressPath);
      // Continue only from a record that can be checked with the server and whose bytes are
      // all in the file; anything else starts over.
      bool usable = info && info->HasValidator();
      if (usable) {
        for (const TSegment& s : info->Segments) usable = usable && s.Next <= st.st_size;
      }
      if (usable) {
        FInfo = *info;
        FInfo.Url = FOptions.Url;
        FPreallocated = FInfo.Total > 0 && st.st_size == FInfo.Total && FInfo.Segments.size() > 1;
        std::lock_guard lock(FHost.SnapshotLock());
        FSnapshot.Total = std::max<int64_t>(FInfo.Total, 0);
        FSnapshot.Received = FInfo.Received();
        FSnapshot.ResumedFrom = FSnapshot.Received;
        return true;
      }
      if (::ftruncate(FFd, 0) != 0) {
        Finish(kTaskFailed, FailureCodeForWriteErrno(errno, FOptions.Folder));
        return false;
      }
      ::unlink(FProgressPath.c_str());
      FInfo = TProgressInfo{FOptions.Url, {}, {}, -1, {TSegment{}}};
      return true;
    }
  }
  ::unlink(FProgressPath.c_str());
  FFd = ::open(FPartialPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (FFd < 0) {
    Finish(kTaskFailed, FailureCodeForWriteErrno(errno, FOptions.Folder));
    return false;
  }
  FInfo = TProgressInfo{FOptions.Url, {}, {}, -1, {TSegment{}}};
  return true;
}

void TTransferTask::Start() {
  if (FRunning) return;
  FStreak = 0;
  FRestarts = 0;
  FPendingFailure = 0;
  FPendingRestart = false;
  FLayoutDecided = false;
  FPreallocated = false;
  FEffectiveUrl.clear();
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.State = kTaskConnecting;
    FSnapshot.Failure = 0;
    FSnapshot.Received = 0;
    FSnapshot.ResumedFrom = 0;
    FSnapshot.Speed = 0;
  }
  FRunning = true;
  if (!OpenPartial()) return;
  FOptions.Continue = true;  // a later start of this task continues what this one wrote
  FAssigned.assign(FInfo.Segments.size(), false);
  FSecondStart = FInfo.Received();
  FNextLaunch = Clock::now();
  CheckFinished();
  if (FRunning) Schedule(Clock::now());
}

void TTransferTask::CloseConnections() {
  for (auto& conn : FConnections) FHost.RemoveTransfer(conn->Easy);
  FConnections.clear();
  std::fill(FAssigned.begin(), FAssigned.end(), false);
}

void TTransferTask::SaveProgress(bool wait) {
  if (FFd < 0 || !FLayoutDecided || !FInfo.HasValidator()) return;
  FHost.Saver().Save(FFd, FProgressPath, FInfo.ToJson());
  FSavedReceived = FInfo.Received();
  if (wait) FHost.Saver().Flush();
}

void TTransferTask::Finish(int32_t state, int32_t failure) {
  CloseConnections();
  if (state != kTaskFinished) SaveProgress(true);
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FRunning = false;
  std::lock_guard lock(FHost.SnapshotLock());
  FSnapshot.State = state;
  FSnapshot.Failure = failure;
  FSnapshot.Connections = 0;
  FSnapshot.Speed = 0;
}

void TTransferTask::Stop() {
  if (FRunning) Finish(kTaskStopped, 0);
}

void TTransferTask::RequestFailure(int32_t code) {
  if (FPendingFailure == 0) FPendingFailure = code;
}

void TTransferTask::RestartFresh() {
  CloseConnections();
  if (++FRestarts > kMaxRestarts) {
    Finish(kTaskFailed, kFailResourceUnstable);
    return;
  }
  FHost.Saver().Flush();
  ::unlink(FProgressPath.c_str());
  if (::ftruncate(FFd, 0) != 0) {
    Finish(kTaskFailed, FailureCodeForWriteErrno(errno, FOptions.Folder));
    return;
  }
  FInfo = TProgressInfo{FOptions.Url, {}, {}, -1, {TSegment{}}};
  FAssigned.assign(1, false);
  FLayoutDecided = false;
  FPreallocated = false;
  FSecondStart = 0;
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.Received = 0;
    FSnapshot.ResumedFrom = 0;
    FSnapshot.Total = 0;
    FSnapshot.State = kTaskConnecting;
  }
  FNextLaunch = Clock::now();
}

// ---- connections ----

void TTransferTask::Launch(size_t segment, Clock::time_point now) {
  // A single stream that lost its connection asks again as a probe: the answer decides
  // whether it may continue (206 with the same validators) or must start over (200).
  const bool probe = !FLayoutDecided || !FPreallocated;
  if (probe && FInfo.Segments[segment].Next > 0 && !FInfo.HasValidator()) {
    RestartFresh();  // nothing to check a continuation against
    if (!FRunning) return;
    segment = 0;
  }
  auto conn = std::make_unique<TConnection>();
  conn->Task = this;
  conn->Segment = segment;
  conn->Probe = probe;
  conn->RangeBegin = FInfo.Segments[segment].Next;
  conn->Easy = curl_easy_init();
  if (!conn->Easy) {
    RequestFailure(kFailWriteError);
    return;
  }
  CURL* e = conn->Easy;
  const TSegment& s = FInfo.Segments[segment];
  const std::string url = probe || FEffectiveUrl.empty() ? FInfo.Url : FEffectiveUrl;
  // A fresh download asks for the whole file; Accept-Ranges in the answer tells whether it
  // may be split. Everything else asks for exactly the bytes it still needs.
  std::string range;
  if (s.Next > 0 || s.End > 0) range = std::to_string(s.Next) + "-" + (s.End > 0 ? std::to_string(s.End - 1) : "");
  if (s.Next > 0 || FLayoutDecided) {
    // If-Range: the server sends the whole (new) file instead of a part of a changed one.
    const bool strong = !FInfo.ETag.empty() && FInfo.ETag.rfind("W/", 0) != 0;
    const std::string validator = strong ? FInfo.ETag : FInfo.LastModified;
    if (!validator.empty()) conn->Headers = curl_slist_append(nullptr, ("If-Range: " + validator).c_str());
  }
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, conn->Headers);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "MvGameBox-Download/1.0");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, FHost.Limiter().Capped() ? kBufferCapped : kBufferUnlimited);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TTransferTask::WriteCallback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, conn.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TTransferTask::HeaderCallback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, conn.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, conn.get());
  FAssigned[segment] = true;
  FHost.AddTransfer(e);
  FConnections.push_back(std::move(conn));
  (void)now;
  std::lock_guard lock(FHost.SnapshotLock());
  FSnapshot.Connections = static_cast<int32_t>(FConnections.size());
}

void TTransferTask::Schedule(Clock::time_point now) {
  if (!FRunning || now < FNextLaunch) return;
  const size_t limit = FLayoutDecided && FPreallocated ? kMaxConnections : 1;
  for (size_t i = 0; i < FInfo.Segments.size() && FConnections.size() < limit; ++i) {
    if (!FAssigned[i] && !FInfo.Segments[i].Done()) {
      Launch(i, now);
      if (!FRunning) return;
    }
  }
  while (FLayoutDecided && FPreallocated && FConnections.size() < limit && SplitLargestSegment(now)) {
  }
}

bool TTransferTask::SplitLargestSegment(Clock::time_point now) {
  size_t best = FInfo.Segments.size();
  int64_t bestLeft = 2 * kMinSplit - 1;
  for (size_t i = 0; i < FInfo.Segments.size(); ++i) {
    const TSegment& s = FInfo.Segments[i];
    if (FAssigned[i] && s.End - s.Next > bestLeft) {
      best = i;
      bestLeft = s.End - s.Next;
    }
  }
  if (best == FInfo.Segments.size()) return false;
  TSegment& s = FInfo.Segments[best];
  const int64_t mid = s.Next + (bestLeft / 2 / 65536) * 65536;
  TSegment tail{mid, mid, s.End};
  s.End = mid;  // the running transfer stops there (see OnData)
  FInfo.Segments.push_back(tail);
  FAssigned.push_back(false);
  Launch(FInfo.Segments.size() - 1, now);
  return true;
}

size_t TTransferTask::HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* conn = static_cast<TConnection*>(user);
  conn->Task->OnHeaderLine(*conn, std::string_view(data, size * count));
  return size * count;
}

void TTransferTask::OnHeaderLine(TConnection& conn, std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0) {  // a new answer (after a redirection or a 100)
    conn.ETag.clear();
    conn.LastModified.clear();
    conn.ContentRange.clear();
    conn.AcceptRanges.clear();
    conn.ContentDisposition.clear();
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = LowerAscii(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  if (name == "etag") conn.ETag = value;
  else if (name == "last-modified") conn.LastModified = value;
  else if (name == "content-range") conn.ContentRange = value;
  else if (name == "accept-ranges") conn.AcceptRanges = LowerAscii(value);
  else if (name == "content-disposition") conn.ContentDisposition = value;
}

size_t TTransferTask::WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* conn = static_cast<TConnection*>(user);
  return conn->Task->OnData(*conn, data, size * count);
}

size_t TTransferTask::OnData(TConnection& conn, const char* data, size_t length) {
  if (FPendingFailure != 0 || FPendingRestart) {
    conn.Aborted = true;
    return 0;
  }
  if (!conn.Checked) {
    conn.Checked = true;
    if (!AcceptResponse(conn)) {
      conn.Aborted = !conn.ServerError;  // a 5xx answer is retried like a dropped connection
      return 0;
    }
  }
  if (!FHost.Limiter().Allow(Clock::now())) {
    conn.Paused = true;
    FAnyPaused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  TSegment& seg = FInfo.Segments[conn.Segment];
  size_t take = length;
  if (seg.End >= 0) take = static_cast<size_t>(std::clamp<int64_t>(seg.End - seg.Next, 0, static_cast<int64_t>(length)));
  if (take > 0 && !WriteAll(FFd, data, take, seg.Next)) {
    RequestFailure(FailureCodeForWriteErrno(errno, FOptions.Folder));
    conn.Aborted = true;
    return 0;
  }
  seg.Next += static_cast<int64_t>(take);
  conn.AttemptBytes += static_cast<int64_t>(take);
  FHost.Limiter().Consume(static_cast<int64_t>(take));
  AddReceived(static_cast<int64_t>(take));
  if (take < length) {
    conn.ReachedEnd = true;  // the rest belongs to another segment, or was never announced
    return 0;
  }
  return length;
}

// ---- the server's answer ----

bool TTransferTask::AcceptResponse(TConnection& conn) {
  long status = 0;
  curl_easy_getinfo(conn.Easy, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  if (conn.Probe && curl_easy_getinfo(conn.Easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    FEffectiveUrl = effective;
  TSegment& seg = FInfo.Segments[conn.Segment];
  if (status == 206) return AcceptPartialContent(conn, seg);
  if (status == 200) {
    if (!conn.Probe) {  // the file changed while its parts were being fetched
      FPendingRestart = true;
      return false;
    }
    AcceptFullContent(conn);
    return FPendingFailure == 0;
  }
  if (status == 416 && conn.Probe && conn.RangeBegin > 0) {
    FPendingRestart = true;  // the stored progress does not fit the file any more
    return false;
  }
  if (status >= 500) {
    conn.ServerError = true;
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
  // Never join parts of two versions of the file.
  const bool sameETag = FInfo.ETag.empty() || conn.ETag.empty() || conn.ETag == FInfo.ETag;
  const bool sameDate = FInfo.LastModified.empty() || conn.LastModified.empty() || conn.LastModified == FInfo.LastModified;
  const bool sameSize = FInfo.Total < 0 || total == FInfo.Total;
  if (FLayoutDecided || FInfo.Received() > 0) {
    if (!sameETag || !sameDate || !sameSize) {
      FPendingRestart = true;
      return false;
    }
  }
  if (!FLayoutDecided) {
    FRangesAccepted = true;
    if (FInfo.ETag.empty()) FInfo.ETag = conn.ETag;
    if (FInfo.LastModified.empty()) FInfo.LastModified = conn.LastModified;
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
  FInfo.LastModified = conn.LastModified;
  FInfo.Total = length >= 0 ? static_cast<int64_t>(length) : -1;
  FInfo.Segments = {TSegment{0, 0, FInfo.Total}};
  FAssigned.assign(1, true);
  conn.Segment = 0;
  conn.RangeBegin = 0;
  FRangesAccepted = conn.AcceptRanges == "bytes";
  FPreallocated = false;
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
  }
  if (total > 0xFFFFFFFFLL && IsOnFatFileSystem(FOptions.Folder)) {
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
    // The full size up front: parts are written in place, and a full disk shows at once.
    if (::fallocate(FFd, 0, 0, total) != 0) {
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        RequestFailure(FailureCodeForWriteErrno(errno, FOptions.Folder));
        return;
      }
      if (::ftruncate(FFd, total) != 0) {
        RequestFailure(FailureCodeForWriteErrno(errno, FOptions.Folder));
        return;
      }
    }
    FPreallocated = true;
    // Parts of at most kMaxSegment: a slow connection holds back little, and connections that
    // finish early take the next part over the connection they already have.
    TSegment& first = FInfo.Segments[0];
    const int64_t part = std::clamp<int64_t>((total - first.Next) / kMaxConnections / 65536 * 65536, kMinSplit,
                                             kMaxSegment);
    const int64_t end = first.End;
    first.End = std::min(end, first.Next + part);
    for (int64_t begin = first.End; begin < end; begin += part) {
      FInfo.Segments.push_back(TSegment{begin, begin, std::min(end, begin + part)});
      FAssigned.push_back(false);
    }
  }
  SaveProgress(false);
  FLastSave = Clock::now();
}

// ---- ends of transfers ----

void TTransferTask::OnTransferDone(CURL* easy, CURLcode result) {
  auto it = std::find_if(FConnections.begin(), FConnections.end(),
                         [easy](const auto& c) { return c->Easy == easy; });
  if (it == FConnections.end()) return;
  std::unique_ptr<TConnection> conn = std::move(*it);
  FConnections.erase(it);
  FHost.RemoveTransfer(easy);
  FAssigned[conn->Segment] = false;
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.Connections = static_cast<int32_t>(FConnections.size());
  }
  if (!conn->Checked && result == CURLE_OK) {  // an answer without a body
    conn->Checked = true;
    if (!AcceptResponse(*conn)) conn->Aborted = !conn->ServerError;
  }
  if (!FRunning || conn->Aborted || FPendingFailure != 0 || FPendingRestart) return;
  TSegment& seg = FInfo.Segments[conn->Segment];
  if (result == CURLE_OK && !conn->ServerError && seg.End < 0) {
    seg.End = seg.Next;  // a stream of unannounced length ended normally
    FInfo.Total = seg.End;
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.Total = FInfo.Total;
  }
  const bool complete = conn->ReachedEnd || (result == CURLE_OK && !conn->ServerError && seg.Done());
  if (complete) {
    FStreak = 0;
    CheckFinished();
    return;
  }
  OnTransferError(*conn, result);
}

void TTransferTask::OnTransferError(TConnection& conn, CURLcode result) {
  if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS) {
    Finish(kTaskFailed, kFailResourceInvalid);  // led away from http(s), or round in circles
    return;
  }
  TErrorKind kind = TErrorKind::Drop;
  if (conn.ServerError) kind = TErrorKind::Server;
  else if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY) kind = TErrorKind::Dns;
  else if (result == CURLE_COULDNT_CONNECT || (result == CURLE_OPERATION_TIMEDOUT && !conn.Checked))
    kind = TErrorKind::Connect;
  FLastError = kind;
  if (conn.AttemptBytes >= kProductiveAttempt) FStreak = 0;
  ++FStreak;
  const int limit = kind == TErrorKind::Drop ? kDropAttempts : kConnectAttempts;
  if (FStreak >= limit) {
    const int32_t code = kind == TErrorKind::Dns ? kFailDnsError
                         : kind == TErrorKind::Drop ? kFailResourceUnstable
                                                    : kFailServerUnreachable;
    Finish(kTaskFailed, code);
    return;
  }
  FNextLaunch = Clock::now() + std::chrono::milliseconds(250 << std::min(FStreak - 1, 4));
}

void TTransferTask::CheckFinished() {
  if (!FRunning || !FConnections.empty() || !FLayoutDecided) return;
  for (const TSegment& s : FInfo.Segments)
    if (!s.Done()) return;
  Complete();
}

std::string TTransferTask::FinalTarget() const {
  if (!FOptions.FileName.empty()) return FPartialTarget;
  std::string name = FServerFileName;
  if (name.empty()) name = FileNameFromUrl(FEffectiveUrl.empty() ? FInfo.Url : FEffectiveUrl);
  if (name.empty()) name = "download";
  return FOptions.Folder + name;
}

void TTransferTask::Complete() {
  SetState(kTaskCompleting);
  FHost.Saver().Flush();
  const std::string target = FinalTarget();
  bool ok = ::ftruncate(FFd, FInfo.Total) == 0 && ::fdatasync(FFd) == 0;
  int error = ok ? 0 : errno;
  if (::close(FFd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  FFd = -1;
  if (ok && ::rename(FPartialPath.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    Finish(kTaskFailed, FailureCodeForWriteErrno(error, FOptions.Folder));
    return;
  }
  ::unlink(FProgressPath.c_str());
  const int dir = ::open(FOptions.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // the rename itself reaches the disk
    ::close(dir);
  }
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.TargetPath = target;
    FSnapshot.FileName = target.substr(FOptions.Folder.size());
    FSnapshot.Total = FInfo.Total;
  }
  Finish(kTaskFinished, 0);
}

// ---- regular work ----

void TTransferTask::Tick(Clock::time_point now) {
  if (!FRunning) return;
  if (FPendingFailure != 0) {
    Finish(kTaskFailed, FPendingFailure);
    return;
  }
  if (FPendingRestart) {
    FPendingRestart = false;
    RestartFresh();
    if (!FRunning) return;
  }
  Schedule(now);
  if (FRunning && now - FLastSave >= kSaveInterval && FInfo.Received() != FSavedReceived) {
    SaveProgress(false);
    FLastSave = now;
  }
  if (FRunning && !FLayoutDecided && FConnections.empty() && now >= FNextLaunch) Schedule(now);
}

void TTransferTask::CollectPaused(std::vector<CURL*>* paused) const {
  for (const auto& conn : FConnections)
    if (conn->Paused) paused->push_back(conn->Easy);
}

void TTransferTask::Resume(CURL* easy) {
  for (auto& conn : FConnections) {
    if (conn->Easy == easy && conn->Paused) {
      conn->Paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);  // may deliver (and pause again) at once
      return;
    }
  }
}

void TTransferTask::ResumeAll() {
  if (!FAnyPaused) return;
  FAnyPaused = false;
  for (auto& conn : FConnections) {
    if (conn->Paused) {
      conn->Paused = false;
      curl_easy_pause(conn->Easy, CURLPAUSE_CONT);
    }
  }
}

bool TTransferTask::WantsFastTicks() const {
  if (!FRunning) return false;
  if (FPendingFailure != 0 || FPendingRestart || FConnections.empty()) return true;
  for (const auto& conn : FConnections)
    if (conn->Paused) return !FHost.Limiter().Halted();  // tokens come back soon, or never
  return false;
}

int64_t TTransferTask::OnSecond() {
  const int64_t now = FInfo.Received();
  const int64_t bytes = std::max<int64_t>(now - FSecondStart, 0);
  FSecondStart = now;
  std::lock_guard lock(FHost.SnapshotLock());
  FSnapshot.Speed = FRunning ? bytes : 0;
  return FRunning ? bytes : 0;
}

}  // namespace mvgb::download
