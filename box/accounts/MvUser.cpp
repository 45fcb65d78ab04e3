/*
 * Loads the MvUser shared library from the program directory once and resolves its eleven exports,
 * publishing them only when every one is found. Each TMvUser call fetches the published table
 * under a lock and, when nothing is bound, returns a neutral result: false, lsNone, an empty text
 * or zeroed info. QString arguments are passed to the module as NUL-terminated UTF-16.
 */
#include "accounts/MvUser.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/Library.h"
#include "platform/Paths.h"

namespace mvgb::box {
namespace {

struct TUserExports {
  GuestLoginFn GuestLogin = nullptr;
  UserLoginFn UserLogin = nullptr;
  UserLogoutFn UserLogout = nullptr;
  GetLoginStateFn GetLoginState = nullptr;
  GetUserDataFn GetUserData = nullptr;
  QueryUserInfoFn QueryUserInfo = nullptr;
  GetLastErrorReasonFn GetLastErrorReason = nullptr;
  GetGUIDFn GetGUID = nullptr;
  R_DownloadFailFn R_DownloadFail = nullptr;
  R_InstallFailFn R_InstallFail = nullptr;
  R_InstallSuccessFn R_InstallSuccess = nullptr;

  // A bind counts only if all eleven pointers resolved.
  bool Complete() const {
    return GuestLogin && UserLogin && UserLogout && GetLoginState && GetUserData && QueryUserInfo &&
           GetLastErrorReason && GetGUID && R_DownloadFail && R_InstallFail && R_InstallSuccess;
  }
};

std::mutex BindLock;
std::unique_ptr<os::Library> Module;
// Once Module is set, Bind returns early, so Exports never changes while a reader holds a pointer
// to it.
TUserExports Exports;  // set once, while holding BindLock, before Module is published

const TUserExports* BoundExports() {
  std::lock_guard lock(BindLock);
  return Module ? &Exports : nullptr;
}

}  // namespace

// If loading or resolving fails, lib is destroyed here and Module stays null, so a later call
// tries again from scratch.
bool TMvUser::Bind(const std::string& programDir) {
  std::lock_guard lock(BindLock);
  if (Module) return true;
  auto lib = std::make_unique<os::Library>(os::IncludeTrailingSeparator(programDir) + os::LibraryFileName("MvUser"));
  if (!lib->Loaded()) return false;
  TUserExports e;
  e.GuestLogin = lib->Function<GuestLoginFn>("GuestLogin");
  e.UserLogin = lib->Function<UserLoginFn>("UserLogin");
  e.UserLogout = lib->Function<UserLogoutFn>("UserLogout");
  e.GetLoginState = lib->Function<GetLoginStateFn>("GetLoginState");
  e.GetUserData = lib->Function<GetUserDataFn>("GetUserData");
  e.QueryUserInfo = lib->Function<QueryUserInfoFn>("QueryUserInfo");
  e.GetLastErrorReason = lib->Function<GetLastErrorReasonFn>("GetLastErrorReason");
  e.GetGUID = lib->Function<GetGUIDFn>("GetGUID");
  e.R_DownloadFail = lib->Function<R_DownloadFailFn>("R_DownloadFail");
  e.R_InstallFail = lib->Function<R_InstallFailFn>("R_InstallFail");
  e.R_InstallSuccess = lib->Function<R_InstallSuccessFn>("R_InstallSuccess");
  if (!e.Complete()) return false;
  Exports = e;
  Module = std::move(lib);
  return true;
}

bool TMvUser::Bound() { return BoundExports() != nullptr; }

bool TMvUser::GuestLogin() {
  const TUserExports* e = BoundExports();
  return e && e->GuestLogin() != 0;
}

bool TMvUser::UserLogin(const QString& userName, const QString& password, MvLoginCompleteFn onComplete) {
  const TUserExports* e = BoundExports();
  if (!e) return false;
  // The module copies both texts before it returns.
  const std::u16string name = userName.toStdU16String();
  // These two strings stay alive until UserLogin returns, which covers the pointers passed to it.
  const std::u16string pass = password.toStdU16String();
  return e->UserLogin(name.c_str(), pass.c_str(), onComplete) != 0;
}

bool TMvUser::UserLogout() {
  const TUserExports* e = BoundExports();
  return e && e->UserLogout() != 0;
}

int32_t TMvUser::GetLoginState() {
  const TUserExports* e = BoundExports();
  return e ? e->GetLoginState() : lsNone;
}

void TMvUser::GetUserData() {
  if (const TUserExports* e = BoundExports()) e->GetUserData();
}

void TMvUser::QueryUserInfo(TUserInfo& info) {
  // Zeroed first, so an unbound module leaves a zero-filled TUserInfo.
  std::memset(&info, 0, sizeof info);
  if (const TUserExports* e = BoundExports()) e->QueryUserInfo(&info);
}

QString TMvUser::GetLastErrorReason() {
  const TUserExports* e = BoundExports();
  char16_t buffer[128] = {};
  // A zero return from the module means no reason, even if the buffer holds text.
  if (!e || e->GetLastErrorReason(buffer, 128) == 0) return {};
  return QString::fromUtf16(buffer);
}

QString TMvUser::GetGUID() {
  const TUserExports* e = BoundExports();
  char16_t buffer[260] = {};
  if (!e) return {};
  // The return value is ignored; the zero-filled buffer yields an empty text if nothing was
  // written.
  e->GetGUID(buffer, 260);
  return QString::fromUtf16(buffer);
}

void TMvUser::R_DownloadFail(int32_t softId, int32_t errorCode) {
  if (const TUserExports* e = BoundExports()) e->R_DownloadFail(softId, errorCode);
}

void TMvUser::R_InstallFail(int32_t softId, const QString& fileName, int64_t size) {
  // The temporary u16string lives until the end of the full expression, so its pointer remains
  // valid for the whole call.
  if (const TUserExports* e = BoundExports()) e->R_InstallFail(softId, fileName.toStdU16String().c_str(), size);
}

void TMvUser::R_InstallSuccess(int32_t softId, const QString& fileName, int64_t fileSize, int64_t totalSeconds) {
  if (const TUserExports* e = BoundExports())
    e->R_InstallSuccess(softId, fileName.toStdU16String().c_str(), fileSize, totalSeconds);
}

}  // namespace mvgb::box
