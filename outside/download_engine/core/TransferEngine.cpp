/*
 * Runs every task on one engine thread that drives a curl multi handle. Calls from other threads
 * go through Call, which queues a command with a promise, wakes the poll and waits for the answer.
 * Each loop runs commands, performs transfers, hands finished transfers to the tasks and ticks
 * them, resumes transfers the shared limiter paused, and once a second feeds the combined bytes to
 * the limiter. FLock guards the task map against Query from other threads.
 */
#include "TransferEngine.h"

#include <unistd.h>

#include "PartialFile.h"
#include "ProgressSaver.h"
#include "contracts/DownloadEngineApi.h"

namespace mvgb::download {

TTransferEngine::TTransferEngine() = default;

TTransferEngine::~TTransferEngine() { Shutdown(); }

bool TTransferEngine::Startup() {
  std::lock_guard life(FLifeLock);
  if (FRunning) return true;
  // Each failure below undoes the global and multi init in reverse order, so a failed Startup
  // leaves nothing set up.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  FMulti = curl_multi_init();
  if (!FMulti) {
    curl_global_cleanup();
    return false;
  }
  // The parts of a file travel over connections of their own, also over HTTP/2.
  curl_multi_setopt(FMulti, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  FSaver = std::make_unique<TProgressSaver>();
  FQuit = false;
  {
    std::lock_guard lock(FCommandLock);
    FAccepting = true;
  }
  FRunning = true;
  try {
    FThread = std::thread([this] { Run(); });
    FThreadId = FThread.get_id();
  } catch (const std::system_error&) {
    FRunning = false;
    FSaver.reset();
    curl_multi_cleanup(FMulti);
    FMulti = nullptr;
    curl_global_cleanup();
    return false;
  }
  return true;
}

void TTransferEngine::Shutdown() {
  std::lock_guard life(FLifeLock);
  if (!FRunning) return;
  // Tasks stop on the engine thread like any other command; FQuit then ends the loop right after
  // this round of commands.
  Call([this] {
    for (auto& [id, task] : FTasks) task->Stop();
    FQuit = true;
    return 0;
  });
  // The thread is joined before the tasks are cleared, so no task is destroyed while the loop
  // still uses it.
  FThread.join();
  {
    std::lock_guard lock(FLock);
    FTasks.clear();
  }
  FSaver.reset();
  curl_multi_cleanup(FMulti);
  FMulti = nullptr;
  curl_global_cleanup();
  FThreadId = {};
  FRunning = false;
}

int32_t TTransferEngine::Call(std::function<int32_t()> command) {
  if (!FRunning) return kEngineNotInitialised;
  // On the engine thread the command runs at once; queuing it there would wait forever on itself.
  if (std::this_thread::get_id() == FThreadId) return command();
  std::future<int32_t> done;
  {
    std::lock_guard lock(FCommandLock);
    // Once the loop has ended, FAccepting is false and nothing would run the command, so the call
    // returns at once.
    if (!FAccepting) return kEngineNotInitialised;
    std::promise<int32_t> promise;
    done = promise.get_future();
    FCommands.emplace_back(std::move(command), std::move(promise));
  }
  // Wakes curl_multi_poll so the command runs without waiting out the poll timeout of up to 1000
  // ms.
  curl_multi_wakeup(FMulti);
  return done.get();
}

void TTransferEngine::RunCommands() {
  std::deque<std::pair<std::function<int32_t()>, std::promise<int32_t>>> commands;
  {
    std::lock_guard lock(FCommandLock);
    // The swap takes the batch under the lock and runs it unlocked; commands queued meanwhile run
    // in the next round.
    commands.swap(FCommands);
  }
  for (auto& [command, promise] : commands) promise.set_value(command());
}

void TTransferEngine::Run() {
  auto secondStart = TTransferTask::Clock::now();
  while (!FQuit) {
    RunCommands();
    if (FQuit) break;
    int running = 0;
    curl_multi_perform(FMulti, &running);
    ReadFinished();
    const auto now = TTransferTask::Clock::now();
    bool fast = false;
    bool busy = false;
    for (auto& [id, task] : FTasks) {
      task->Tick(now);
      fast = fast || task->WantsFastTicks();
      busy = busy || task->Working();
    }
    ResumePaused(now);
    if (now - secondStart >= std::chrono::seconds(1)) {
      secondStart = now;
      int64_t bytes = 0;
      for (auto& [id, task] : FTasks) bytes += task->OnSecond();
      FLimiter.OnSecond(bytes);
    }
    // Waits 10 ms when a task wants fast ticks, 100 ms while any task works, and 1000 ms when
    // idle; activity or a wakeup ends the poll earlier.
    const int timeoutMs = fast ? 10 : busy ? 100 : 1000;
    curl_multi_poll(FMulti, nullptr, 0, timeoutMs, nullptr);
  }
  // Commands that arrived while quitting still get an answer.
  std::lock_guard lock(FCommandLock);
  // Closing acceptance and answering the queue under the same lock means every Call either runs or
  // gets kEngineNotInitialised.
  FAccepting = false;
  for (auto& [command, promise] : FCommands) promise.set_value(kEngineNotInitialised);
  FCommands.clear();
}

void TTransferEngine::ResumePaused(TTransferTask::Clock::time_point now) {
  if (!FLimiter.Capped()) {  // nothing is held back without a cap; a lifted cap frees all
    for (auto& [id, task] : FTasks) task->ResumeAll();
    return;
  }
  std::vector<std::pair<TTransferTask*, CURL*>> paused;
  std::vector<CURL*> ofTask;
  for (auto& [id, task] : FTasks) {
    ofTask.clear();
    task->CollectPaused(&ofTask);
    for (CURL* easy : ofTask) paused.emplace_back(task.get(), easy);
  }
  if (paused.empty()) return;
  // Whoever goes first takes the tokens: the first place goes round, so that every transfer
  // of every task gets its share of the limit.
  const size_t first = FResumeTurn++ % paused.size();
  for (size_t i = 0; i < paused.size(); ++i) {
    if (!FLimiter.Allow(now)) break;
    auto [task, easy] = paused[(first + i) % paused.size()];
    task->Resume(easy);
  }
}

void TTransferEngine::ReadFinished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(FMulti, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    // The task removes the handle (and with it `msg`), so nothing of msg is used afterwards.
    for (auto& [id, task] : FTasks) task->OnTransferDone(easy, result);
  }
}

// Counts the open connections of every task to that server, including the caller's own; callers
// subtract their own count.
int TTransferEngine::ConnectionsTo(const std::string& server) {
  int open = 0;
  for (auto& [id, task] : FTasks)
    if (task->Server() == server) open += task->OpenConnections();
  return open;
}

void TTransferEngine::AddTransfer(CURL* easy) { curl_multi_add_handle(FMulti, easy); }
void TTransferEngine::RemoveTransfer(CURL* easy) { curl_multi_remove_handle(FMulti, easy); }

// `except` skips the asking task; 0 skips none, because ids start at 1.
bool TTransferEngine::TargetBusy(const std::string& partialTarget, int32_t except) {
  for (auto& [id, task] : FTasks)
    if (id != except && task->Working() && task->PartialTarget() == partialTarget) return true;
  return false;
}

int32_t TTransferEngine::CreateTask(TTaskOptions options, int32_t* taskId) {
  if (!taskId) return kEngineBadArgument;
  *taskId = 0;
  // Capturing by reference is valid because Call returns only after the command ran or was
  // refused; if it was refused, *taskId stays 0.
  return Call([&]() -> int32_t {
    std::lock_guard lock(FLock);
    if (FNextId <= 0) FNextId = 1;  // after 2^31 tasks
    const int32_t id = FNextId++;
    FTasks.emplace(id, std::make_unique<TTransferTask>(id, std::move(options), *this));
    *taskId = id;
    return kEngineOk;
  });
}

int32_t TTransferEngine::StartTask(int32_t taskId) {
  return Call([&]() -> int32_t {
    auto it = FTasks.find(taskId);
    if (it == FTasks.end()) return kEngineUnknownTask;
    TTransferTask& task = *it->second;
    int32_t state = 0;
    {
      std::lock_guard lock(FLock);
      state = task.Snapshot().State;
    }
    // States below 3 return success without starting; a finished task cannot restart, and another
    // working task on the same partial target blocks the start.
    if (state < 3) return kEngineOk;
    if (state == kTaskFinished) return kEngineWrongState;
    if (TargetBusy(task.PartialTarget(), taskId)) return kEngineTargetBusy;
    task.Start();
    return kEngineOk;
  });
}

int32_t TTransferEngine::StopTask(int32_t taskId) {
  return Call([&]() -> int32_t {
    auto it = FTasks.find(taskId);
    if (it == FTasks.end()) return kEngineUnknownTask;
    it->second->Stop();
    return kEngineOk;
  });
}

int32_t TTransferEngine::DeleteTask(int32_t taskId, bool removePartial) {
  return Call([&]() -> int32_t {
    auto it = FTasks.find(taskId);
    if (it == FTasks.end()) return kEngineUnknownTask;
    it->second->Stop();
    if (removePartial) {
      // Waits for queued saves, so a pending record write cannot recreate the record after it is
      // unlinked.
      FSaver->Flush();
      ::unlink(ProgressPath(it->second->PartialTarget()).c_str());
      ::unlink(PartialPath(it->second->PartialTarget()).c_str());
    }
    std::lock_guard lock(FLock);
    FTasks.erase(it);
    return kEngineOk;
  });
}

int32_t TTransferEngine::Query(int32_t taskId, TTaskSnapshot* snapshot) {
  if (!FRunning) return kEngineNotInitialised;
  std::lock_guard lock(FLock);
  auto it = FTasks.find(taskId);
  if (it == FTasks.end()) return kEngineUnknownTask;
  *snapshot = it->second->Snapshot();
  return kEngineOk;
}

bool TTransferEngine::PartialExists(const std::string& target) {
  return ::access(PartialPath(target).c_str(), F_OK) == 0;
}

int32_t TTransferEngine::DeletePartial(const std::string& target) {
  auto remove = [&]() -> int32_t {
    ::unlink(ProgressPath(target).c_str());
    // Only the partial file's unlink decides the result; a missing record is ignored.
    return ::unlink(PartialPath(target).c_str()) == 0 ? kEngineOk : kEngineBadArgument;
  };
  // Without a running engine no task can write these files, so they are removed directly.
  if (!FRunning) return remove();
  return Call([&]() -> int32_t {
    if (TargetBusy(target, 0)) return kEngineTargetBusy;  // a working task writes it
    FSaver->Flush();
    return remove();
  });
}

}  // namespace mvgb::download
