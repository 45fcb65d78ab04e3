#pragma once
// The download engine behind both libraries: one transfer thread running a libcurl multi
// handle for every task, a shared speed limit, and a thread that writes progress records.
// Callers only issue commands and poll snapshots; every command runs on the transfer thread
// and returns when it is done there.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SpeedLimiter.h"
#include "TransferTask.h"

namespace mvgb::download {

class TProgressSaver;

class TTransferEngine final : public ITransferHost {
 public:
  TTransferEngine();
  ~TTransferEngine();
  TTransferEngine(const TTransferEngine&) = delete;
  TTransferEngine& operator=(const TTransferEngine&) = delete;

  /// Starts the threads; true when running (also when already running).
  bool Startup();
  /// Stops every task (their partial files and records are kept) and ends the threads.
  void Shutdown();
  bool Running() const { return FRunning.load(); }

  /// Results as in EngineResult. `options.Url` must have passed NormalizeUrl.
  int32_t CreateTask(TTaskOptions options, int32_t* taskId);
  int32_t StartTask(int32_t taskId);
  int32_t StopTask(int32_t taskId);
  /// Forgets a task (stopping it first); with `removePartial` its partial file goes too.
  int32_t DeleteTask(int32_t taskId, bool removePartial = false);
  int32_t Query(int32_t taskId, TTaskSnapshot* snapshot);
  bool PartialExists(const std::string& target);
  int32_t DeletePartial(const std::string& target);
  TSpeedLimiter& Speed() { return FLimiter; }

 private:
  // ITransferHost
  void AddTransfer(CURL* easy) override;
  void RemoveTransfer(CURL* easy) override;
  TSpeedLimiter& Limiter() override { return FLimiter; }
  TProgressSaver& Saver() override { return *FSaver; }
  std::mutex& SnapshotLock() override { return FLock; }
  int ConnectionsTo(const std::string& server) override;

  void Run();
  void RunCommands();
  void ReadFinished();
  void ResumePaused(TTransferTask::Clock::time_point now);
  /// Runs `command` on the transfer thread and gives its result.
  int32_t Call(std::function<int32_t()> command);
  bool TargetBusy(const std::string& partialTarget, int32_t except);

  std::mutex FLock;  // the task table and every task's snapshot
  std::map<int32_t, std::unique_ptr<TTransferTask>> FTasks;
  int32_t FNextId = 1;

  std::mutex FCommandLock;
  std::deque<std::pair<std::function<int32_t()>, std::promise<int32_t>>> FCommands;
  bool FAccepting = false;  // the transfer thread takes commands

  TSpeedLimiter FLimiter;
  std::unique_ptr<TProgressSaver> FSaver;
  CURLM* FMulti = nullptr;
  std::thread FThread;
  std::thread::id FThreadId;
  std::atomic<bool> FRunning{false};
  bool FQuit = false;  // transfer thread only
  size_t FResumeTurn = 0;
  std::mutex FLifeLock;  // Startup and Shutdown
};

}  // namespace mvgb::download
