// TTransferTask: opening connections, splitting parts, receiving data.
#include "TransferTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "CurlRequest.h"
#include "ProgressSaver.h"
#include "SpeedLimiter.h"
#include "TransferInternals.h"
#include "UrlText.h"
#include "Validators.h"
#include "contracts/DownloadEngineApi.h"

namespace mvgb::download {

using namespace detail;

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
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

// Written data is handed to the disk in runs of this size while the download goes on, so that
// the data sync at completion waits for the last run only, not for the whole file at once.
constexpr int64_t kWritebackRun = 8 << 20;

void NoteWritten(int fd, int64_t& begin, int64_t& end, int64_t offset, int64_t length) {
  if (offset != end) begin = offset;  // a new run (the connection went on into another part)
  end = offset + length;
  if (end - begin < kWritebackRun) return;
  // Starts the write-back and returns; a file system without it simply syncs it all at the end.
  ::sync_file_range(fd, begin, end - begin, SYNC_FILE_RANGE_WRITE);
  begin = end;
}

}  // namespace

// ---- connections ----

void TTransferTask::Launch(size_t segment) {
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
  conn->RangeEnd = FInfo.Segments[segment].End > 0 ? FInfo.Segments[segment].End : -1;
  conn->Easy = curl_easy_init();
  CURL* e = conn->Easy;
  const std::string url = probe || FEffectiveUrl.empty() ? FInfo.Url : FEffectiveUrl;
  if (!e || !SetRequestBasics(e, url)) {
    RequestFailure(kFailWriteError);
    return;
  }
  const TSegment& s = FInfo.Segments[segment];
  // A fresh download asks for the whole file; Accept-Ranges in the answer tells whether it
  // may be split. Everything else asks for exactly the bytes it still needs.
  std::string range;
  if (s.Next > 0 || s.End > 0) range = std::to_string(s.Next) + "-" + (s.End > 0 ? std::to_string(s.End - 1) : "");
  if (!range.empty()) {
    // If-Range: the server sends the whole (new) file instead of a part of a changed one.
    const std::string validator = IfRangeValidator(FInfo);
    if (!validator.empty()) conn->Headers = curl_slist_append(nullptr, ("If-Range: " + validator).c_str());
  }
  curl_easy_setopt(e, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, conn->Headers);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, FHost.Limiter().Capped() ? kBufferCapped : kBufferUnlimited);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TTransferTask::WriteCallback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, conn.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TTransferTask::HeaderCallback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, conn.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, conn.get());
  FAssigned[segment] = true;
  const Clock::time_point now = Clock::now();
  std::erase_if(FRecentCloses, [now](Clock::time_point t) { return now - t >= kClosedStillCounted; });
  conn->Company = static_cast<int>(FConnections.size());
  conn->ClosedJustBefore = static_cast<int>(FRecentCloses.size());
  if (!FRecentCloses.empty()) conn->StaleUntil = FRecentCloses.back() + kClosedStillCounted;
  conn->Accompanied = !FConnections.empty();
  const std::string server = ServerOf(url);
  const int own = server == FServer ? static_cast<int>(FConnections.size()) : 0;
  conn->OtherTasksOpen = FHost.ConnectionsTo(server) - own;
  for (auto& other : FConnections) other->Accompanied = true;
  FHost.AddTransfer(e);
  FConnections.push_back(std::move(conn));
  std::lock_guard lock(FHost.SnapshotLock());
  FSnapshot.Connections = static_cast<int32_t>(FConnections.size());
}

size_t TTransferTask::ConnectionLimit() const {
  if (!FLayoutDecided || !FPreallocated) return 1;
  // This task's count, within what the server takes from all tasks together (after a refusal
  // the growth target is held at what the server took).
  const int others = FHost.ConnectionsTo(FServer) - static_cast<int>(FConnections.size());
  const int most = FHeldAt > 0 ? std::min(FGrowth.Target(), FHeldAt) : FGrowth.Target();
  const size_t limit = static_cast<size_t>(std::clamp(FOptions.MaxConnections - others, 1, most));
  // After a refusal the count is settled by the answers still awaited (each refusal among them
  // lowers it): no connection is added before they came.
  if (FHeldAt > 0 && ReceivingConnections() < OpenConnections()) return std::min(limit, FConnections.size());
  return limit;
}

void TTransferTask::Schedule(Clock::time_point now) {
  if (!FRunning || now < FNextLaunch) return;
  const size_t limit = ConnectionLimit();
  for (size_t i = 0; i < FInfo.Segments.size() && FConnections.size() < limit; ++i) {
    if (!FAssigned[i] && !FInfo.Segments[i].Done()) {
      Launch(i);
      if (!FRunning) return;
    }
  }
  while (FLayoutDecided && FPreallocated && FConnections.size() < limit && SplitLargestSegment()) {
  }
}

bool TTransferTask::ContinueIntoNextPart(TConnection& conn) {
  // The answer goes on into the next part: when no connection has that part yet and nothing of
  // it is written, this connection takes it over instead of ending and another one starting.
  const TSegment& seg = FInfo.Segments[conn.Segment];
  if (seg.End < 0 || !FPreallocated) return false;
  for (size_t i = 0; i < FInfo.Segments.size(); ++i) {
    const TSegment& next = FInfo.Segments[i];
    if (FAssigned[i] || next.Begin != seg.End || next.Next != next.Begin || next.Done()) continue;
    if (conn.RangeEnd >= 0 && conn.RangeEnd < next.End) return false;
    FAssigned[conn.Segment] = false;
    FAssigned[i] = true;
    conn.Segment = i;
    return true;
  }
  return false;
}

int TTransferTask::ReceivingConnections() const {
  int receiving = 0;
  for (const auto& conn : FConnections)
    if (conn->Receiving) ++receiving;
  return receiving;
}

bool TTransferTask::SplitLargestSegment() {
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
  Launch(FInfo.Segments.size() - 1);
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
    conn.Date.clear();
    conn.ContentRange.clear();
    conn.AcceptRanges.clear();
    conn.ContentDisposition.clear();
    conn.RetryAfter.clear();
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
  else if (name == "date") conn.Date = value;
  else if (name == "content-range") conn.ContentRange = value;
  else if (name == "accept-ranges") conn.AcceptRanges = LowerAscii(value);
  else if (name == "content-disposition") conn.ContentDisposition = value;
  else if (name == "retry-after") conn.RetryAfter = value;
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
  size_t used = 0;
  while (used < length) {
    TSegment& seg = FInfo.Segments[conn.Segment];
    size_t take = length - used;
    if (seg.End >= 0) take = static_cast<size_t>(std::clamp<int64_t>(seg.End - seg.Next, 0, static_cast<int64_t>(take)));
    if (take > 0 && !WriteAll(FFd, data + used, take, seg.Next)) {
      RequestFailure(FailureCodeForWriteErrno(errno, FOptions.Folder));
      conn.Aborted = true;
      return 0;
    }
    if (take > 0) NoteWritten(FFd, conn.WritebackBegin, conn.WritebackEnd, seg.Next, static_cast<int64_t>(take));
    seg.Next += static_cast<int64_t>(take);
    conn.AttemptBytes += static_cast<int64_t>(take);
    FHost.Limiter().Consume(static_cast<int64_t>(take));
    AddReceived(static_cast<int64_t>(take));
    used += take;
    if (used < length && !ContinueIntoNextPart(conn)) {
      conn.ReachedEnd = true;  // the rest belongs to another segment, or was never announced
      return 0;
    }
  }
  return length;
}

}  // namespace mvgb::download
