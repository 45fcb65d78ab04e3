#pragma once
// One download of the engine: its partial file and progress record, the layout of its segments
// and the libcurl transfers that fill them. Everything except the snapshot runs on the engine's
// transfer thread.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectionGrowth.h"
#include "PartialFile.h"

namespace mvgb::download {

class TSpeedLimiter;
class TProgressSaver;

struct TTaskOptions {
  std::string Url;        // checked by NormalizeUrl
  std::string Folder;     // UTF-8, with a trailing '/'
  std::string FileName;   // empty: chosen from the server's answer when the file is complete
  bool Continue = false;  // continue from the partial file an earlier task left
  bool AllowSegments = true;
  /// Connections a split download starts with, and the most it grows to while more connections
  /// raise the rate (each part stays at least kMinSplit long). Every task to a server together
  /// opens at most MaxConnections to it beyond the one each task always has.
  int StartConnections = 4;
  int MaxConnections = 16;
  /// Tells the file-system type of the folder (FileSystemTypeAt; tests give one of their own).
  std::function<int64_t(const std::string& folder)> FileSystemType = &FileSystemTypeAt;
};

/// What callers may read of a task at any time (under the host's lock).
struct TTaskSnapshot {
  int32_t State = 10;
  int32_t Failure = 0;
  int32_t Connections = 0;
  int64_t Total = 0;
  int64_t Received = 0;
  int64_t ResumedFrom = 0;
  int64_t Speed = 0;
  bool LengthUnannounced = false;  // the answer gave no length; Total is what arrived
  std::string TargetPath;  // UTF-8; for a name chosen by the server, known once answered
  std::string FileName;
};

/// What a task needs of its engine.
class ITransferHost {
 public:
  virtual void AddTransfer(CURL* easy) = 0;
  virtual void RemoveTransfer(CURL* easy) = 0;
  virtual TSpeedLimiter& Limiter() = 0;
  virtual TProgressSaver& Saver() = 0;
  virtual std::mutex& SnapshotLock() = 0;
  /// Connections all tasks have open to `server` (ServerOf).
  virtual int ConnectionsTo(const std::string& server) = 0;
 protected:
  ~ITransferHost() = default;
};

class TTransferTask {
 public:
  using Clock = std::chrono::steady_clock;
  /// The smallest file worth splitting, and the smallest and largest parts.
  static constexpr int64_t kSegmentThreshold = 8 << 20;
  static constexpr int64_t kMinSplit = 1 << 20;
  static constexpr int64_t kMaxSegment = 64 << 20;

  TTransferTask(int32_t id, TTaskOptions options, ITransferHost& host);
  ~TTransferTask();
  TTransferTask(const TTransferTask&) = delete;
  TTransferTask& operator=(const TTransferTask&) = delete;

  // Any thread, with the host's lock held.
  const TTaskSnapshot& Snapshot() const { return FSnapshot; }
  bool Working() const { return FSnapshot.State < 3; }
  /// The partial file's target (a hidden name in the folder when the server chooses the name).
  const std::string& PartialTarget() const { return FPartialTarget; }

  // The transfer thread.
  /// The server this task's connections go to, and how many are open.
  const std::string& Server() const { return FServer; }
  int OpenConnections() const { return static_cast<int>(FConnections.size()); }

  // The transfer thread.
  void Start();
  void Stop();
  /// Regular work between transfers: pending restarts and failures, resuming paused transfers,
  /// opening connections, saving progress.
  void Tick(Clock::time_point now);
  /// Closes a second: updates the speed; returns the bytes received in that second.
  int64_t OnSecond();
  void OnTransferDone(CURL* easy, CURLcode result);
  bool WantsFastTicks() const;
  /// Transfers held back by the speed limit, and letting one of them go on.
  void CollectPaused(std::vector<CURL*>* paused) const;
  void Resume(CURL* easy);
  void ResumeAll();

 private:
  struct TConnection;
  enum class TErrorKind { None, Dns, Connect, Server, Drop };

  static size_t WriteCallback(char* data, size_t size, size_t count, void* user);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* user);
  size_t OnData(TConnection& conn, const char* data, size_t length);
  void OnHeaderLine(TConnection& conn, std::string_view line);
  bool AcceptResponse(TConnection& conn);
  bool AcceptPartialContent(TConnection& conn, TSegment& seg);
  void AcceptFullContent(TConnection& conn);
  void DecideLayout();
  bool OpenPartial();
  void ReopenLastByteIfAllDone();
  void Launch(size_t segment);
  void Schedule(Clock::time_point now);
  bool SplitLargestSegment();
  void CloseConnections();
  void SaveProgress(bool wait);
  void CheckFinished();
  void Complete();
  void Finish(int32_t state, int32_t failure);
  void RestartFresh();
  void OnTransferError(TConnection& conn, CURLcode result);
  /// An extra connection that ended before it brought a useful amount: turned away (429, 5xx,
  /// the whole file for a range), reset or dropped.
  bool TurnedAway(const TConnection& conn, CURLcode result) const;
  /// The server took no more connections: no failure when the task had others; for the rest of
  /// this start the task keeps to no more than the server answers now and grows no more. No new
  /// connection opens before the server's Retry-After; the open ones go on.
  void BackOff(const TConnection& refused);
  /// A connection turned away (429, 5xx) while other tasks held connections to the server: the
  /// server's count was full, which is no fault of this download. It is asked for again after
  /// the server's Retry-After, else after a pause that grows with each such refusal in a row.
  bool RefusedBesideOtherTasks(const TConnection& conn) const;
  void WaitForSharedServer(const TConnection& refused);
  /// No connection opens before `wait`, nor before the server's Retry-After.
  void WaitBeforeLaunch(Clock::duration wait, const std::string& retryAfter);
  /// The most connections the task may have open.
  size_t ConnectionLimit() const;
  int ReceivingConnections() const;
  void MarkReceiving(TConnection& conn);
  void AllocateFile();
  bool ContinueIntoNextPart(TConnection& conn);
  void UpdateGrowth(Clock::time_point now);
  void SetState(int32_t state);
  void AddReceived(int64_t bytes);
  void RequestFailure(int32_t code);
  std::string FinalTarget() const;

  const int32_t FId;
  TTaskOptions FOptions;
  ITransferHost& FHost;
  TTaskSnapshot FSnapshot;
  std::string FPartialTarget;
  std::string FPartialPath;
  std::string FProgressPath;

  TProgressInfo FInfo;
  std::vector<bool> FAssigned;  // per segment: a connection is filling it
  std::vector<std::unique_ptr<TConnection>> FConnections;
  int FFd = -1;
  bool FRunning = false;
  bool FLayoutDecided = false;
  bool FPreallocated = false;  // the partial file has its full size; segments may be split
  bool FAllocatePending = false;  // its room on the disk is still to be reserved
  Clock::time_point FLayoutTime{};
  bool FRangesAccepted = false;
  std::string FEffectiveUrl;
  std::string FServer;  // ServerOf the address the parts are fetched from
  std::string FServerFileName;
  bool FAnyPaused = false;  // a transfer may be paused (cleared by ResumeAll)
  int FStreak = 0;     // consecutive attempts that brought (almost) nothing
  int FRestarts = 0;
  TErrorKind FLastError = TErrorKind::None;
  int32_t FPendingFailure = 0;
  bool FPendingRestart = false;
  Clock::time_point FNextLaunch{};  // after an error of the task's only connection: no launch before
  TConnectionGrowth FGrowth;
  int FHeldAt = 0;  // after a refusal: the most connections this task uses (0: no limit yet)
  std::vector<Clock::time_point> FRecentCloses;  // received connections closed lately
  bool FRefusalInDoubt = false;  // a refusal was put down to a closed connection, none taken since
  int FSharedRefusals = 0;  // refusals in a row while other tasks held the server's connections
  Clock::time_point FLastSave{};
  int64_t FSavedReceived = -1;
  int64_t FSecondStart = 0;
};

}  // namespace mvgb::download
