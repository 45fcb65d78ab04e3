#pragma once
// What the parts of TTransferTask share: the connection record and the engine's limits.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "TransferTask.h"

namespace mvgb::download::detail {
inline constexpr int kDropAttempts = 5;       // failed attempts in a row before 304
inline constexpr int kConnectAttempts = 3;    // before 801 or 301
inline constexpr int kMaxRestarts = 3;        // a file that keeps changing under us
inline constexpr int64_t kProductiveAttempt = 256 << 10;
inline constexpr long kBufferUnlimited = 1 << 20;
inline constexpr long kBufferCapped = 16 << 10;
inline constexpr auto kSaveInterval = std::chrono::seconds(1);
inline constexpr auto kAllocateDelay = std::chrono::milliseconds(100);
// How long a server may still count a connection the task closed: the close reaches it a moment
// later (at its next write, or on another of its workers).
inline constexpr auto kClosedStillCounted = std::chrono::milliseconds(500);
// Pauses before asking again a server that refused a connection while other tasks held some.
inline constexpr auto kSharedRefusalPause = std::chrono::milliseconds(250);
inline constexpr int kSharedRefusalSteps = 5;  // the pause doubles up to 2^5 times

}  // namespace mvgb::download::detail

namespace mvgb::download {

struct TTransferTask::TConnection {
  TTransferTask* Task = nullptr;
  CURL* Easy = nullptr;
  curl_slist* Headers = nullptr;
  size_t Segment = 0;
  bool Probe = false;       // its answer may set or reset the layout of the download
  int64_t RangeBegin = 0;
  int64_t RangeEnd = -1;    // one past the last byte asked for; -1: to the end of the file
  bool Checked = false;     // the answer was examined
  bool ReachedEnd = false;  // stopped on purpose at the end of its segment
  bool Aborted = false;     // stopped by a decision of the task
  bool ServerError = false; // 429, 5xx, or the whole file (same version) for a range
  bool Paused = false;
  bool Receiving = false;   // its answer was accepted
  bool Accompanied = false; // another connection of the task was open while it was
  int Company = 0;          // connections of the task open when it started
  int ClosedJustBefore = 0; // received ones the task closed shortly before it started
  int OtherTasksOpen = 0;   // connections of other tasks to the same server open when it started
  std::chrono::steady_clock::time_point StaleUntil{};  // when the server saw the last of those end
  int64_t AttemptBytes = 0;
  // The bytes this connection wrote whose write-back to the disk has not been started yet.
  int64_t WritebackBegin = 0;
  int64_t WritebackEnd = 0;
  std::string ETag;
  std::string LastModified;
  std::string Date;
  std::string ContentRange;
  std::string AcceptRanges;
  std::string ContentDisposition;
  std::string RetryAfter;
  ~TConnection() {
    if (Easy) curl_easy_cleanup(Easy);
    curl_slist_free_all(Headers);
  }
};

}  // namespace mvgb::download
