#pragma once
// The box's binding of the task engine libdownload_engine.so: loaded on first demand from the
// program folder by EnsureDownloadEngine, which also applies the stored speed setting.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "contracts/DownloadEngineApi.h"

namespace mvgb::os { class Library; }

namespace mvgb::download {

/// The speed settings as the configuration holds them; the box adapts its configuration
/// object to this.
class ISpeedSettings {
 public:
  virtual int32_t GetSpeedLimitMode() = 0;
  virtual int32_t GetSpeedLimitDown() = 0;
  virtual int32_t GetSpeedLimitUp() = 0;
 protected:
  ~ISpeedSettings() = default;
};

/// The resolved exports.
struct TDownloadEngineApi {
  InitFn init = nullptr;
  UninitFn uninit = nullptr;
  CreateTaskFn create_new_task = nullptr;
  CreateTaskFn create_continued_task = nullptr;
  TaskCallFn start_task = nullptr;
  TaskCallFn stop_task = nullptr;
  TaskCallFn delete_task = nullptr;
  QueryTaskInfoFn query_task_info = nullptr;
  GetFailureDetailFn get_failure_detail = nullptr;
  TempFileFn is_tempfile_exist = nullptr;
  TempFileFn delete_tempfile = nullptr;
  SetSpeedLimitModeFn set_speed_limit_mode = nullptr;
  SetSpeedLimitFn set_speed_limit = nullptr;
  SetUploadSpeedLimitFn set_upload_speed_limit = nullptr;
  CancelSpeedLimitFn cancel_speed_limit = nullptr;
};

class TDownloadEngineBinding {
 public:
  /// Binds libdownload_engine.so in `folder`.
  explicit TDownloadEngineBinding(std::string folder);
  ~TDownloadEngineBinding();
  TDownloadEngineBinding(const TDownloadEngineBinding&) = delete;
  TDownloadEngineBinding& operator=(const TDownloadEngineBinding&) = delete;

  /// Whether the engine may be used: loads the library when needed (a missing or unloadable
  /// file gives false, and a later call tries again), calls init(0), and on success applies
  /// the stored speed mode from `settings` (may be null). When init fails the library stays
  /// loaded and the next call tries init again.
  bool Ensure(ISpeedSettings* settings);
  /// cancel_speed_limit, set_speed_limit_mode(mode), and for mode 0 set_speed_limit(down) and
  /// set_upload_speed_limit(up, up). False when the library is not loaded, or for mode 0 when
  /// set_speed_limit refused the value.
  bool ApplySpeedMode(int32_t mode, int32_t down, int32_t up);
  bool Loaded() const;
  /// The exports; null until the library is loaded and initialised.
  const TDownloadEngineApi* Api() const;
  /// uninit, once, only when the library was loaded.
  void Uninit();
 private:
  mutable std::mutex FLock;
  std::string FFolder;
  std::unique_ptr<os::Library> FLib;
  TDownloadEngineApi FApi;
  bool FReady = false;
  bool FUninitDone = false;
};

/// The box's binding (the folder of the running program).
TDownloadEngineBinding& DownloadEngine();
bool EnsureDownloadEngine(ISpeedSettings* settings);
bool ApplySpeedMode(int32_t mode, int32_t down, int32_t up);

}  // namespace mvgb::download
