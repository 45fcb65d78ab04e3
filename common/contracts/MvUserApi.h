#pragma once
// The user-service module's contract, shared by libMvUser.so and every caller: the account
// figures record and the twelve exports. BOOL results are 32-bit: 0 is false, -1 is true.
// Texts are zero-terminated UTF-16.
#include <cstddef>
#include <cstdint>

#include "contracts/Export.h"

namespace mvgb {

/// Login states (GetLoginState).
enum MvLoginState : int32_t {
  lsNone = 0,       // not signed in
  lsLoggingIn = 1,  // an account login is running
  lsGuest = 2,      // signed in with the machine's guest account
  lsUser = 3,       // signed in with a name and password
};

inline constexpr int32_t kMvTrue = -1;
inline constexpr int32_t kMvFalse = 0;

/// The account figures that QueryUserInfo copies: byte-packed, little-endian, 8725 bytes.
/// Texts are zero-terminated and followed by zeros up to the end of their field.
#pragma pack(push, 1)
struct TUserInfo {
  int32_t Uid;
  uint8_t UserClass;
  int32_t Points;
  int32_t NextExp;
  char16_t UserSetting[260];   // at most 259 characters
  char16_t CookieText[4096];   // at most 4095 characters
};
#pragma pack(pop)

static_assert(sizeof(TUserInfo) == 8725, "TUserInfo is a fixed 8725-byte record");
static_assert(offsetof(TUserInfo, UserClass) == 4 && offsetof(TUserInfo, Points) == 5 &&
                  offsetof(TUserInfo, NextExp) == 9 && offsetof(TUserInfo, UserSetting) == 13 &&
                  offsetof(TUserInfo, CookieText) == 533,
              "TUserInfo field offsets are fixed");

/// The routine UserLogin calls on its worker thread when the login has ended.
using MvLoginCompleteFn = void (*)();
/// A running game process for R_GameStart: its process id (a child of the caller, so that its
/// exit code can be read; the caller must not reap it before the game has ended). 0 = none.
using MvProcessHandle = int32_t;

using GuestLoginFn = int32_t (*)();
using UserLoginFn = int32_t (*)(const char16_t* userName, const char16_t* password, MvLoginCompleteFn onComplete);
using UserLogoutFn = int32_t (*)();
using QueryUserInfoFn = void (*)(TUserInfo* info);
using GetLoginStateFn = int32_t (*)();
using GetLastErrorReasonFn = int32_t (*)(char16_t* buffer, uint32_t size);
using GetUserDataFn = void (*)();
using GetGUIDFn = void (*)(char16_t* buffer, uint32_t maxLen);
using R_DownloadFailFn = void (*)(int32_t softId, int32_t errorCode);
using R_InstallFailFn = void (*)(int32_t softId, const char16_t* fileName, int64_t size);
using R_InstallSuccessFn = void (*)(int32_t softId, const char16_t* fileName, int64_t fileSize, int64_t totalSeconds);
using R_GameStartFn = void (*)(int32_t softId, MvProcessHandle process);

}  // namespace mvgb

/// Starts a guest login in the background; false when it is not started.
MVGB_EXPORT int32_t GuestLogin();
/// Starts an account login in the background; false when it is not started. `OnComplete` (may be
/// null) is called on the worker thread once the state is set.
MVGB_EXPORT int32_t UserLogin(const char16_t* UserName, const char16_t* Password, mvgb::MvLoginCompleteFn OnComplete);
/// Logs out on the caller's thread; true when the server confirmed.
MVGB_EXPORT int32_t UserLogout();
/// Copies the account figures (zeros and empty texts before any login).
MVGB_EXPORT void QueryUserInfo(mvgb::TUserInfo* Info);
/// The current login state, 0-3.
MVGB_EXPORT int32_t GetLoginState();
/// Copies the reason of the last failed login or refresh; false (nothing written) when Buffer is
/// null or Size (in characters, with the terminating zero) is below 2.
MVGB_EXPORT int32_t GetLastErrorReason(char16_t* Buffer, uint32_t Size);
/// Refreshes the account figures from the server on the caller's thread (signed in only).
MVGB_EXPORT void GetUserData();
/// Writes the machine identifier (32 hex digits, or empty); nothing when Buffer is null or
/// MaxLen is 0.
MVGB_EXPORT void GetGUID(char16_t* Buffer, uint32_t MaxLen);
MVGB_EXPORT void R_DownloadFail(int32_t SoftID, int32_t ErrorCode);
MVGB_EXPORT void R_InstallFail(int32_t SoftID, const char16_t* FileName, int64_t Size);
MVGB_EXPORT void R_InstallSuccess(int32_t SoftID, const char16_t* FileName, int64_t FileSize, int64_t TotalSeconds);
MVGB_EXPORT void R_GameStart(int32_t SoftID, mvgb::MvProcessHandle Process);
