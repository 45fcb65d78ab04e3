/*
 * Loads the engine shared library from a folder, binds each of its exports to a public function
 * pointer, and wraps the common calls in helpers that pass every text as pointer plus byte length.
 * StartNew and StartContinued run Create and then StartTask, give the engine's result through an
 * optional out pointer, and return the task id or 0. Query and WaitFor read the task record;
 * WaitFor polls it until a predicate or a final state holds, or until its deadline passes.
 * WaitUntil does the same for any condition.
 */
#include "EngineLib.h"

#include <thread>

namespace mvgb::test {

using namespace download;

TEngineLib::TEngineLib(const std::string& folder) : FLib(folder + "libdownload_engine.so") {
  // If loading failed, every function pointer keeps its nullptr default, so callers must check
  // Loaded() before calling any of them.
  if (!FLib.Loaded()) return;
  Init = FLib.Function<InitFn>("init");
  Uninit = FLib.Function<UninitFn>("uninit");
  CreateNew = FLib.Function<CreateTaskFn>("create_new_task");
  CreateContinued = FLib.Function<CreateTaskFn>("create_continued_task");
  StartTask = FLib.Function<TaskCallFn>("start_task");
  StopTask = FLib.Function<TaskCallFn>("stop_task");
  DeleteTask = FLib.Function<TaskCallFn>("delete_task");
  QueryTaskInfo = FLib.Function<QueryTaskInfoFn>("query_task_info");
  GetFailureDetail = FLib.Function<GetFailureDetailFn>("get_failure_detail");
  IsTempFileExist = FLib.Function<TempFileFn>("is_tempfile_exist");
  DeleteTempFileFn = FLib.Function<TempFileFn>("delete_tempfile");
  SetSpeedLimitMode = FLib.Function<SetSpeedLimitModeFn>("set_speed_limit_mode");
  SetSpeedLimit = FLib.Function<SetSpeedLimitFn>("set_speed_limit");
  SetUploadSpeedLimit = FLib.Function<SetUploadSpeedLimitFn>("set_upload_speed_limit");
  CancelSpeedLimit = FLib.Function<CancelSpeedLimitFn>("cancel_speed_limit");
}

int32_t TEngineLib::Create(bool continued, const std::string& url, const std::string& folder,
                           const std::string& name, int32_t* taskId) {
  auto len = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
  CreateTaskFn create = continued ? CreateContinued : CreateNew;
  // The two middle text arguments are always passed empty, with length 0.
  return create(url.data(), len(url), "", 0, "", 0, folder.data(), len(folder), name.data(), len(name), taskId);
}

int32_t TEngineLib::StartNew(const std::string& url, const std::string& folder, const std::string& name,
                             int32_t* result) {
  int32_t id = 0;
  int32_t r = Create(false, url, folder, name, &id);
  if (r == 0) r = StartTask(id);
  if (result) *result = r;
  // Any nonzero result from either call gives 0 instead of the id, even when Create did assign
  // one.
  return r == 0 ? id : 0;
}

int32_t TEngineLib::StartContinued(const std::string& url, const std::string& folder, const std::string& name,
                                   int32_t* result) {
  int32_t id = 0;
  int32_t r = Create(true, url, folder, name, &id);
  if (r == 0) r = StartTask(id);
  if (result) *result = r;
  return r == 0 ? id : 0;
}

DownloadTaskRecord TEngineLib::Query(int32_t taskId) {
  DownloadTaskRecord record{};
  // -1 marks a failed query. Setting it again after a nonzero return keeps -1 whatever the call
  // left in the record.
  record.State = -1;
  if (QueryTaskInfo(taskId, &record) != 0) record.State = -1;
  return record;
}

DownloadTaskRecord TEngineLib::WaitFor(int32_t taskId, std::chrono::seconds timeout,
                                       const std::function<bool(const DownloadTaskRecord&)>& until) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // This first query means a record is returned even when the timeout is zero or already past.
  DownloadTaskRecord record = Query(taskId);
  while (std::chrono::steady_clock::now() < deadline) {
    record = Query(taskId);
    // With no predicate, the loop stops at state 10 or above, or below 0 (a failed query). If the
    // deadline comes first, the last record is returned unchanged.
    if (until ? until(record) : record.State >= 10 || record.State < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return record;
}

void TEngineLib::TurnTransferLoop(int turns) {
  for (int i = 0; i < turns; ++i) StopTask(0);  // task ids start at 1
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The deadline is checked only after done() fails, so done() is tried at least once; it is
    // then polled every 5 ms.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int32_t TEngineLib::FailureCode(int32_t taskId) {
  int32_t code = 0;
  // An engine refusal, such as an unknown task, gives -1. Otherwise this returns the code the
  // engine wrote.
  return GetFailureDetail(taskId, &code) == 0 ? code : -1;
}

bool TEngineLib::TempFileExists(const std::string& target) {
  // The export returns nonzero when the partial file for this target exists.
  return IsTempFileExist(target.data(), static_cast<int32_t>(target.size())) != 0;
}

int32_t TEngineLib::DeleteTempFile(const std::string& target) {
  return DeleteTempFileFn(target.data(), static_cast<int32_t>(target.size()));
}

}  // namespace mvgb::test
