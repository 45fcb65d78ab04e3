#pragma once
// Writes progress records off the transfer thread: first the partial file's data is synced to
// the disk, then the record describing it is written. The transfer thread never waits for the
// disk except when it asks for a flush (stop, failure, completion).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace mvgb::download {

class TProgressSaver {
 public:
  TProgressSaver();
  ~TProgressSaver();
  TProgressSaver(const TProgressSaver&) = delete;
  TProgressSaver& operator=(const TProgressSaver&) = delete;

  /// Queues a save: `dataFd` is duplicated here, so the caller may close its own descriptor.
  /// A newer save of the same record replaces one still waiting.
  void Save(int dataFd, const std::string& recordPath, std::string json);
  /// Returns when every queued save is written.
  void Flush();
 private:
  struct TJob {
    int Fd = -1;
    std::string Path;
    std::string Json;
  };
  void Run();

  std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  std::deque<TJob> FJobs;
  bool FBusy = false;
  bool FQuit = false;
  std::thread FThread;
};

}  // namespace mvgb::download
