/*
 * Binds the NxDownloader library once per process into a heap-held export table, published through
 * a mutex-guarded global pointer. The static wrappers fetch that pointer under the lock and then
 * call through it without holding the lock. They answer kNxSystemError, or 0 for Head, while
 * nothing is bound. Bind returns true at once after success, and after a failure a later call
 * tries again.
 */
#include "download/NxDownloader.h"

#include <memory>
#include <mutex>

#include "platform/Library.h"
#include "platform/Paths.h"

namespace mvgb::download {

namespace {

// Owns the library together with its six resolved exports, so the pointers and their module live
// and die together.
struct TNxExports {
  std::unique_ptr<os::Library> Lib;
  NxInitFn Init = nullptr;
  NxCreateNewTaskFn CreateNewTask = nullptr;
  NxTaskCallFn StartTask = nullptr;
  NxQueryTaskInfoFn QueryTaskInfo = nullptr;
  NxTaskCallFn DeleteTask = nullptr;
  NxHeadFn Head = nullptr;
};

std::mutex gLock;
TNxExports* gBound = nullptr;  // set once, never released: the library stays loaded

// The lock guards only the read. gBound is set once and never freed, so the returned table stays
// valid and the calls through it run unserialised.
TNxExports* BoundExports() {
  std::lock_guard lock(gLock);
  return gBound;
}

}  // namespace

bool TNxDownloader::Bind(const std::string& programDir) {
  std::lock_guard lock(gLock);
  // The whole of Bind runs under the lock, so two threads cannot both load the library.
  if (gBound) return true;
  auto exports = std::make_unique<TNxExports>();
  exports->Lib = std::make_unique<os::Library>(os::IncludeTrailingSeparator(programDir) +
                                               os::LibraryFileName("NxDownloader"));
  // On this and the next failure the partly built table is dropped and gBound stays null, so a
  // later Bind starts over.
  if (!exports->Lib->Loaded()) return false;
  const os::Library& lib = *exports->Lib;
  exports->Init = lib.Function<NxInitFn>("Nx_Init");
  exports->CreateNewTask = lib.Function<NxCreateNewTaskFn>("Nx_CreateNewTask");
  exports->StartTask = lib.Function<NxTaskCallFn>("Nx_StartTask");
  exports->QueryTaskInfo = lib.Function<NxQueryTaskInfoFn>("Nx_QueryTaskInfo");
  exports->DeleteTask = lib.Function<NxTaskCallFn>("Nx_DeleteTask");
  exports->Head = lib.Function<NxHeadFn>("Nx_Head");
  if (!exports->Init || !exports->CreateNewTask || !exports->StartTask || !exports->QueryTaskInfo ||
      !exports->DeleteTask || !exports->Head)
    return false;
  // Ownership passes to the global, which is never deleted.
  gBound = exports.release();
  return true;
}

bool TNxDownloader::Bound() { return BoundExports() != nullptr; }

int32_t TNxDownloader::Init() {
  TNxExports* e = BoundExports();
  return e ? e->Init() : kNxSystemError;
}

int32_t TNxDownloader::CreateNewTask(const char16_t* url, const char16_t* text2, const char16_t* folder,
                                     const char16_t* fileName, int32_t* taskId) {
  TNxExports* e = BoundExports();
  return e ? e->CreateNewTask(url, text2, folder, fileName, taskId) : kNxSystemError;
}

int32_t TNxDownloader::StartTask(int32_t taskId) {
  TNxExports* e = BoundExports();
  return e ? e->StartTask(taskId) : kNxSystemError;
}

int32_t TNxDownloader::QueryTaskInfo(int32_t taskId, NxTaskRecord* record) {
  TNxExports* e = BoundExports();
  return e ? e->QueryTaskInfo(taskId, record) : kNxSystemError;
}

int32_t TNxDownloader::DeleteTask(int32_t taskId) {
  TNxExports* e = BoundExports();
  return e ? e->DeleteTask(taskId) : kNxSystemError;
}

int32_t TNxDownloader::Head(const char16_t* url, int32_t reserved1, int32_t reserved2, char16_t* finalUrl,
                            int32_t finalUrlLength, char16_t* fileName, int32_t fileNameLength) {
  TNxExports* e = BoundExports();
  // Unlike the other wrappers, Head answers 0 when unbound.
  return e ? e->Head(url, reserved1, reserved2, finalUrl, finalUrlLength, fileName, fileNameLength) : 0;
}

}  // namespace mvgb::download
