#include "accounts/MvUser.h"

#include <memory>
#include <mutex>

#include "contracts/MvUserApi.h"
#include "platform/Library.h"
#include "platform/Paths.h"

namespace mvgb::box {
namespace {

struct TUserExports {
  R_DownloadFailFn R_DownloadFail = nullptr;
  R_InstallFailFn R_InstallFail = nullptr;
  R_InstallSuccessFn R_InstallSuccess = nullptr;
};

std::mutex BindLock;
std::unique_ptr<os::Library> Module;
TUserExports Exports;  // set once, while holding BindLock, before Module is published

const TUserExports* BoundExports() {
  std::lock_guard lock(BindLock);
  return Module ? &Exports : nullptr;
}

}  // namespace

bool TMvUser::Bind(const std::string& programDir) {
  std::lock_guard lock(BindLock);
  if (Module) return true;
  auto lib = std::make_unique<os::Library>(os::IncludeTrailingSeparator(programDir) + os::LibraryFileName("MvUser"));
  if (!lib->Loaded()) return false;
  TUserExports e;
  e.R_DownloadFail = lib->Function<R_DownloadFailFn>("R_DownloadFail");
  e.R_InstallFail = lib->Function<R_InstallFailFn>("R_InstallFail");
  e.R_InstallSuccess = lib->Function<R_InstallSuccessFn>("R_InstallSuccess");
  if (!e.R_DownloadFail || !e.R_InstallFail || !e.R_InstallSuccess) return false;
  Exports = e;
  Module = std::move(lib);
  return true;
}

bool TMvUser::Bound() { return BoundExports() != nullptr; }

void TMvUser::R_DownloadFail(int32_t softId, int32_t errorCode) {
  if (const TUserExports* e = BoundExports()) e->R_DownloadFail(softId, errorCode);
}

void TMvUser::R_InstallFail(int32_t softId, const QString& fileName, int64_t size) {
  if (const TUserExports* e = BoundExports()) e->R_InstallFail(softId, fileName.toStdU16String().c_str(), size);
}

void TMvUser::R_InstallSuccess(int32_t softId, const QString& fileName, int64_t fileSize, int64_t totalSeconds) {
  if (const TUserExports* e = BoundExports())
    e->R_InstallSuccess(softId, fileName.toStdU16String().c_str(), fileSize, totalSeconds);
}

}  // namespace mvgb::box
