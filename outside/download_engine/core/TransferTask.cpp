// TTransferTask: starting, stopping, ends of transfers and regular work.
#include "TransferTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "ProgressSaver.h"
#include "RetryAfter.h"
#include "SpeedLimiter.h"
#include "TransferInternals.h"
#include "UrlText.h"
#include "contracts/DownloadEngineApi.h"

namespace mvgb::download {

using namespace detail;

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
      auto info = ReadProgressFile(FProgressPath);
      // Continue only from a record that can be checked with the server, whose parts cover the
      // file exactly and fit the partial file, and that holds something worth keeping; anything
      // else starts over.
      const bool usable = info && info->HasValidator() && info->SortAndCheckCoverage(st.st_size) &&
                          info->Received() > 0;
      if (usable) {
        FInfo = std::move(*info);
        FInfo.Url = FOptions.Url;
        FPreallocated = FInfo.Total > 0 && st.st_size == FInfo.Total && FInfo.Segments.size() > 1;
        ReopenLastByteIfAllDone();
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

void TTransferTask::ReopenLastByteIfAllDone() {
  // Every part written: the file is complete if the server still has this version. Asking for
  // its last byte again (with If-Range) lets the answer confirm that before the file is given out.
  for (const TSegment& s : FInfo.Segments)
    if (!s.Done()) return;
  TSegment& last = FInfo.Segments.back();  // sorted by position
  last.Next = last.End - 1;
}

void TTransferTask::Start() {
  if (FRunning) return;
  FStreak = 0;
  FRestarts = 0;
  FHeldAt = 0;  // a new start asks the server anew how many connections it takes
  FRecentCloses.clear();
  FRefusalInDoubt = false;
  FSharedRefusals = 0;
  FGrowth.Reset(1, 1);
  FPendingFailure = 0;
  FPendingRestart = false;
  FLayoutDecided = false;
  FPreallocated = false;
  FAllocatePending = false;
  FEffectiveUrl.clear();
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.State = kTaskConnecting;
    FSnapshot.Failure = 0;
    FSnapshot.Received = 0;
    FSnapshot.ResumedFrom = 0;
    FSnapshot.Speed = 0;
    FSnapshot.LengthUnannounced = false;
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
  FAllocatePending = false;
  FHeldAt = 0;
  FRefusalInDoubt = false;
  FSharedRefusals = 0;
  FSecondStart = 0;
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.Received = 0;
    FSnapshot.ResumedFrom = 0;
    FSnapshot.Total = 0;
    FSnapshot.LengthUnannounced = false;
    FSnapshot.State = kTaskConnecting;
  }
  FNextLaunch = Clock::now();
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
  if (conn->Receiving) FRecentCloses.push_back(Clock::now());
  {
    std::lock_guard lock(FHost.SnapshotLock());
    FSnapshot.Connections = static_cast<int32_t>(FConnections.size());
  }
  if (!conn->Checked && result == CURLE_OK) {  // an answer without a body
    conn->Checked = true;
    if (!AcceptResponse(*conn)) conn->Aborted = !conn->ServerError;
  }
  if (!FRunning || FPendingFailure != 0 || FPendingRestart) return;
  // The task had another connection open meanwhile: the server takes fewer connections than the
  // task had, which is no fault of the download (whichever of them the task hears of last).
  // Only a connection that was alone counts toward a failure.
  if (TurnedAway(*conn, result) && conn->Accompanied) {
    BackOff(*conn);
    return;
  }
  if (RefusedBesideOtherTasks(*conn)) {
    WaitForSharedServer(*conn);
    return;
  }
  if (conn->Aborted) return;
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
  if (seg.Done()) {
    // Every byte of the part arrived, yet the connection ended in an error: the part's end is
    // not confirmed. Its last byte is asked for again, so that only a clean answer ends it (and
    // the task never waits for a part that no connection will fill).
    seg.Next = seg.End - 1;
    std::lock_guard lock(FHost.SnapshotLock());
    --FSnapshot.Received;
  }
  OnTransferError(*conn, result);
}

bool TTransferTask::TurnedAway(const TConnection& conn, CURLcode result) const {
  // Whether others of the task received at that moment says little: the answer to a new
  // connection often comes after the others ended their parts. A connection that wrote its
  // part's last byte was answered: its part is confirmed again like any other (OnTransferDone).
  if (conn.Probe || conn.Aborted || conn.ReachedEnd || conn.AttemptBytes >= kProductiveAttempt) return false;
  if (FInfo.Segments[conn.Segment].Done()) return false;
  return conn.ServerError || result != CURLE_OK;
}

void TTransferTask::BackOff(const TConnection& refused) {
  // The server counted the connections open when the refused one started, and perhaps those the
  // task had closed just before (it may not have seen them end yet). What it takes is no more
  // than that, and at least what receives now: answers to connections started together come in
  // any order, and one the server took after this refusal raises the count again (MarkReceiving).
  // A refusal that may be owed to a closed connection still counted gets the benefit of the
  // doubt once: it lowers nothing, and the connection is asked for again once the server has
  // seen the close. Refused again before the server took any other, the task believes it.
  const bool inDoubt = refused.ClosedJustBefore > 0 && !FRefusalInDoubt;
  const int counted = refused.Company + (inDoubt ? refused.ClosedJustBefore : 0);
  const int held = FHeldAt > 0 ? std::min(FHeldAt, counted) : counted;
  FHeldAt = std::max({held, ReceivingConnections(), 1});
  if (inDoubt) {
    FRefusalInDoubt = true;
    FNextLaunch = std::max(FNextLaunch, refused.StaleUntil);
  }
  FGrowth.Hold(FGrowth.Target());
  // The server's Retry-After holds back every new connection to it; the ones it answers go on.
  WaitBeforeLaunch(Clock::duration::zero(), refused.RetryAfter);
}

bool TTransferTask::RefusedBesideOtherTasks(const TConnection& conn) const {
  return conn.OtherTasksOpen > 0 && conn.ServerError && !conn.Receiving && conn.AttemptBytes == 0;
}

void TTransferTask::WaitForSharedServer(const TConnection& refused) {
  const int step = std::min(FSharedRefusals, kSharedRefusalSteps);
  ++FSharedRefusals;
  WaitBeforeLaunch(kSharedRefusalPause * (1 << step), refused.RetryAfter);
}

void TTransferTask::WaitBeforeLaunch(Clock::duration wait, const std::string& retryAfter) {
  wait = std::max<Clock::duration>(wait, RetryAfterDelay(retryAfter, std::time(nullptr)));
  FNextLaunch = std::max(FNextLaunch, Clock::now() + wait);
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
  FNextLaunch = Clock::now();
  WaitBeforeLaunch(std::chrono::milliseconds(250 << std::min(FStreak - 1, 4)), conn.RetryAfter);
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
  UpdateGrowth(now);
  Schedule(now);
  // The room for the file is reserved once the first connections receive (or after a moment):
  // they connect meanwhile instead of waiting for the disk.
  if (FRunning && FAllocatePending &&
      (ReceivingConnections() >= FGrowth.Target() || now - FLayoutTime >= kAllocateDelay)) {
    AllocateFile();
  }
  if (FRunning && now - FLastSave >= kSaveInterval && FInfo.Received() != FSavedReceived) {
    SaveProgress(false);
    FLastSave = now;
  }
  if (FRunning && !FLayoutDecided && FConnections.empty() && now >= FNextLaunch) Schedule(now);
}

void TTransferTask::UpdateGrowth(Clock::time_point now) {
  // Only the server's answer to more connections is measured: under a speed cap the cap sets
  // the rate.
  if (!FLayoutDecided || !FPreallocated || FHost.Limiter().Capped()) return;
  FGrowth.Update(now, FInfo.Received(), ReceivingConnections());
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
  if (FPendingFailure != 0 || FPendingRestart) return true;
  // With no connection, a launch is due soon; not while waiting out an error's back-off.
  if (FConnections.empty()) return Clock::now() >= FNextLaunch;
  if (FGrowth.Measuring() && !FHost.Limiter().Capped()) return true;  // a window ends soon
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
