/*
 * Wraps the download engine library behind one mutex-guarded object. Ensure loads the library
 * once, resolves every export, runs init(0) and then applies the stored speed mode.
 * ApplySpeedMode, Loaded and Api act only after Ensure has marked the binding ready. Uninit calls
 * uninit once and clears readiness. A process-wide instance bound to the executable's folder is
 * reached through DownloadEngine and the two free wrappers.
 */
#include "download/DownloadEngine.h"

#include "platform/Library.h"
#include "platform/Paths.h"

namespace mvgb::download {

TDownloadEngineBinding::TDownloadEngineBinding(std::string folder) : FFolder(std::move(folder)) {}

// The library itself stays loaded (os::Library never unloads): its thread may outlive this object.
TDownloadEngineBinding::~TDownloadEngineBinding() = default;

bool TDownloadEngineBinding::Ensure(ISpeedSettings* settings) {
  {
    // The lock is released before the speed mode is applied, because ApplySpeedMode takes the same
    // non-recursive mutex and would deadlock inside this block.
    std::lock_guard lock(FLock);
    if (FReady) return true;
    // The library is loaded only once. After a failed init, later calls skip this block and only
    // retry init.
    if (!FLib) {
      const std::string path = os::IncludeTrailingSeparator(FFolder) + os::LibraryFileName("download_engine");
      if (!os::FileExists(path)) return false;
      auto lib = std::make_unique<os::Library>(path);
      if (!lib->Loaded()) return false;
      TDownloadEngineApi api;
      api.init = lib->Function<InitFn>("init");
      api.uninit = lib->Function<UninitFn>("uninit");
      api.create_new_task = lib->Function<CreateTaskFn>("create_new_task");
      api.create_continued_task = lib->Function<CreateTaskFn>("create_continued_task");
      api.start_task = lib->Function<TaskCallFn>("start_task");
      api.stop_task = lib->Function<TaskCallFn>("stop_task");
      api.delete_task = lib->Function<TaskCallFn>("delete_task");
      api.query_task_info = lib->Function<QueryTaskInfoFn>("query_task_info");
      api.get_failure_detail = lib->Function<GetFailureDetailFn>("get_failure_detail");
      api.is_tempfile_exist = lib->Function<TempFileFn>("is_tempfile_exist");
      api.delete_tempfile = lib->Function<TempFileFn>("delete_tempfile");
      api.set_speed_limit_mode = lib->Function<SetSpeedLimitModeFn>("set_speed_limit_mode");
      api.set_speed_limit = lib->Function<SetSpeedLimitFn>("set_speed_limit");
      api.set_upload_speed_limit = lib->Function<SetUploadSpeedLimitFn>("set_upload_speed_limit");
      api.cancel_speed_limit = lib->Function<CancelSpeedLimitFn>("cancel_speed_limit");
      // Every export must be there; a library without one is not used (and stays loaded).
      const bool complete = api.init && api.uninit && api.create_new_task && api.create_continued_task &&
                            api.start_task && api.stop_task && api.delete_task && api.query_task_info &&
                            api.get_failure_detail && api.is_tempfile_exist && api.delete_tempfile &&
                            api.set_speed_limit_mode && api.set_speed_limit && api.set_upload_speed_limit &&
                            api.cancel_speed_limit;
      // The library is kept even when incomplete. FApi then stays all null, so every later call
      // fails at the init check below without reloading.
      FLib = std::move(lib);
      if (!complete) return false;
      FApi = api;
    }
    // A non-zero result from init leaves FReady false, so the next Ensure tries init again.
    if (!FApi.init || FApi.init(0) != 0) return false;
    FReady = true;
  }
  if (!settings) return true;
  // Mode 0 passes the stored down and up caps. Modes 1 and 3 set the mode without caps. Mode 100
  // maps to mode 0 with both caps 0. Any other value leaves the engine's mode as it is. The result
  // of ApplySpeedMode is not used, so Ensure still answers true.
  switch (settings->GetSpeedLimitMode()) {
    case 0: ApplySpeedMode(0, settings->GetSpeedLimitDown(), settings->GetSpeedLimitUp()); break;
    case 1: ApplySpeedMode(1, 0, 0); break;
    case 3: ApplySpeedMode(3, 0, 0); break;
    case 100: ApplySpeedMode(0, 0, 0); break;  // "forbid downloads": a cap of 0
    default: break;
  }
  return true;
}

bool TDownloadEngineBinding::ApplySpeedMode(int32_t mode, int32_t down, int32_t up) {
  std::lock_guard lock(FLock);
  if (!FReady) return false;
  // Any earlier limit is cancelled before the new mode is set. For non-zero modes no caps are
  // passed.
  FApi.cancel_speed_limit();
  FApi.set_speed_limit_mode(mode);
  if (mode != 0) return true;
  // The result reflects only set_speed_limit; the upload call's result is ignored.
  const bool accepted = FApi.set_speed_limit(down) == 0;
  FApi.set_upload_speed_limit(up, up);
  return accepted;
}

bool TDownloadEngineBinding::Loaded() const {
  std::lock_guard lock(FLock);
  return FReady;
}

const TDownloadEngineApi* TDownloadEngineBinding::Api() const {
  std::lock_guard lock(FLock);
  // The pointer stays valid because the process-wide binding is never destroyed, but after Uninit
  // this answers null.
  return FReady ? &FApi : nullptr;
}

void TDownloadEngineBinding::Uninit() {
  std::lock_guard lock(FLock);
  // FApi.uninit is set only when every export resolved, so an incomplete library is never
  // uninitialised.
  if (!FLib || !FApi.uninit || FUninitDone) return;
  FApi.uninit();
  FUninitDone = true;
  FReady = false;
}

TDownloadEngineBinding& DownloadEngine() {
  // Created on first call by function-local static initialisation and never deleted, so the
  // destructor never runs and the binding outlives static destruction.
  static TDownloadEngineBinding* binding = new TDownloadEngineBinding(os::ExecutableDir());
  return *binding;
}

bool EnsureDownloadEngine(ISpeedSettings* settings) { return DownloadEngine().Ensure(settings); }

bool ApplySpeedMode(int32_t mode, int32_t down, int32_t up) { return DownloadEngine().ApplySpeedMode(mode, down, up); }

}  // namespace mvgb::download
