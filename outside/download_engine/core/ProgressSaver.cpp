/*
 * Saves run on one background thread. Save duplicates the data descriptor and queues a job, or
 * replaces the waiting job for the same record path. Run takes jobs in order, syncs the data, then
 * writes the record. Flush waits until the queue is empty and no job is being written. FLock
 * guards the queue and both flags.
 */
#include "ProgressSaver.h"

#include <fcntl.h>
#include <unistd.h>

#include "PartialFile.h"

namespace mvgb::download {

TProgressSaver::TProgressSaver() : FThread([this] { Run(); }) {}

TProgressSaver::~TProgressSaver() {
  {
    std::lock_guard lock(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  FThread.join();
  for (TJob& job : FJobs) ::close(job.Fd);
}

void TProgressSaver::Save(int dataFd, const std::string& recordPath, std::string json) {
  const int fd = ::fcntl(dataFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;  // the next save tries again
  std::lock_guard lock(FLock);
  for (TJob& job : FJobs) {
    if (job.Path == recordPath) {
      ::close(job.Fd);
      job.Fd = fd;
      job.Json = std::move(json);
      return;
    }
  }
  FJobs.push_back(TJob{fd, recordPath, std::move(json)});
  FWake.notify_one();
}

void TProgressSaver::Flush() {
  std::unique_lock lock(FLock);
  FIdle.wait(lock, [this] { return FJobs.empty() && !FBusy; });
}

void TProgressSaver::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FWake.wait(lock, [this] { return FQuit || !FJobs.empty(); });
    if (FQuit) break;
    TJob job = std::move(FJobs.front());
    FJobs.pop_front();
    // FBusy keeps Flush waiting while the job just taken is written outside the lock.
    FBusy = true;
    lock.unlock();
    // The data first: a record must never describe bytes that could still be lost.
    if (::fdatasync(job.Fd) == 0) WriteProgressFile(job.Path, job.Json);
    ::close(job.Fd);
    lock.lock();
    FBusy = false;
    if (FJobs.empty()) FIdle.notify_all();
  }
  FIdle.notify_all();
}

}  // namespace mvgb::download
