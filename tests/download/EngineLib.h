#pragma once
// The engine library as a caller sees it: loaded from a folder by path, called through its
// exports with ANSI texts and byte lengths.
#include <chrono>
#include <functional>
#include <string>

#include "contracts/DownloadEngineApi.h"
#include "platform/Library.h"

namespace mvgb::test {

/// Polls until `done` holds; false after `timeout`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30));

class TEngineLib {
 public:
  explicit TEngineLib(const std::string& folder);
  bool Loaded() const { return FLib.Loaded(); }

  int32_t Create(bool continued, const std::string& url, const std::string& folder, const std::string& name,
                 int32_t* taskId);
  /// Creates and starts; the task id, or 0 when either call failed (the result in *result).
  int32_t StartNew(const std::string& url, const std::string& folder, const std::string& name,
                   int32_t* result = nullptr);
  int32_t StartContinued(const std::string& url, const std::string& folder, const std::string& name,
                         int32_t* result = nullptr);
  download::DownloadTaskRecord Query(int32_t taskId);
  /// Polls until the state is 10, 11 or 12 (or `until` holds); the last record.
  download::DownloadTaskRecord WaitFor(int32_t taskId, std::chrono::seconds timeout,
                                       const std::function<bool(const download::DownloadTaskRecord&)>& until = {});
  int32_t FailureCode(int32_t taskId);
  /// Returns once the engine's transfer thread has gone round its loop `turns` times: every
  /// command runs on that thread between two turns, and one for no task changes nothing. Within a
  /// turn a transfer the speed limit lets go takes what waits on its connection, so a few turns
  /// with data waiting and nothing received show that nothing was let go.
  void TurnTransferLoop(int turns = 3);
  bool TempFileExists(const std::string& target);
  int32_t DeleteTempFile(const std::string& target);

  download::InitFn Init = nullptr;
  download::UninitFn Uninit = nullptr;
  download::CreateTaskFn CreateNew = nullptr;
  download::CreateTaskFn CreateContinued = nullptr;
  download::TaskCallFn StartTask = nullptr;
  download::TaskCallFn StopTask = nullptr;
  download::TaskCallFn DeleteTask = nullptr;
  download::QueryTaskInfoFn QueryTaskInfo = nullptr;
  download::GetFailureDetailFn GetFailureDetail = nullptr;
  download::TempFileFn IsTempFileExist = nullptr;
  download::TempFileFn DeleteTempFileFn = nullptr;
  download::SetSpeedLimitModeFn SetSpeedLimitMode = nullptr;
  download::SetSpeedLimitFn SetSpeedLimit = nullptr;
  download::SetUploadSpeedLimitFn SetUploadSpeedLimit = nullptr;
  download::CancelSpeedLimitFn CancelSpeedLimit = nullptr;
 private:
  os::Library FLib;
};

}  // namespace mvgb::test
