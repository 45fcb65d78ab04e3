// The twelve exports of libMvUser.so. No error leaves an export: failures show only through the
// BOOL results, the login state and the last error reason.
#include <algorithm>
#include <cstring>

#include "Login.h"
#include "MachineId.h"
#include "Reports.h"
#include "UserData.h"
#include "contracts/MvUserApi.h"
#include "text/Utf.h"

using namespace mvgb;
using namespace mvgb::user;

namespace {

int32_t Bool(bool value) { return value ? kMvTrue : kMvFalse; }

std::string Utf8Of(const char16_t* text) {
  // A null pointer is swapped for an empty literal, then the UTF-16 text becomes the UTF-8 text
  // that the login and report functions take.
  return text::Utf16ToUtf8(std::u16string_view(text ? text : u"", text::Utf16Length(text)));
}

// Copies at most capacity - 1 code units of `utf8` and a terminating zero.
void WriteText(char16_t* buffer, uint32_t capacity, const std::string& utf8) {
  const std::u16string text = text::Utf8ToUtf16(utf8);
  // Capacity must be at least 1. For example, capacity 5 and an 8-unit text copy 4 units and put
  // the zero at index 4.
  const size_t n = std::min<size_t>(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
}

}  // namespace

MVGB_EXPORT int32_t GuestLogin() {
  try {
    return Bool(StartGuestLogin());
  } catch (...) {
    return kMvFalse;
  }
}

MVGB_EXPORT int32_t UserLogin(const char16_t* UserName, const char16_t* Password, MvLoginCompleteFn OnComplete) {
  try {
    // Returns as soon as the worker has started; the outcome arrives later through the login state
    // and OnComplete.
    return Bool(StartUserLogin(Utf8Of(UserName), Utf8Of(Password), OnComplete));
  } catch (...) {
    return kMvFalse;
  }
}

MVGB_EXPORT int32_t UserLogout() {
  try {
    return Bool(Logout());
  } catch (...) {
    return kMvFalse;
  }
}

MVGB_EXPORT void QueryUserInfo(TUserInfo* Info) {
  // A null record is ignored; FillUserInfo zeroes the whole record before filling it.
  if (!Info) return;
  try {
    UserData().FillUserInfo(*Info);
  } catch (...) {
  }
}

MVGB_EXPORT int32_t GetLoginState() {
  try {
    return UserData().LoginState();
  } catch (...) {
    // An exception reads as no login.
    return lsNone;
  }
}

MVGB_EXPORT int32_t GetLastErrorReason(char16_t* Buffer, uint32_t Size) {
  // Needs at least two units: one for text and one for the terminating zero.
  if (!Buffer || Size < 2) return kMvFalse;
  try {
    WriteText(Buffer, Size, UserData().LastErrorReason());
    return kMvTrue;
  } catch (...) {
    return kMvFalse;
  }
}

MVGB_EXPORT void GetUserData() {
  try {
    RefreshUserData();
  } catch (...) {
  }
}

MVGB_EXPORT void GetGUID(char16_t* Buffer, uint32_t MaxLen) {
  if (!Buffer || MaxLen == 0) return;
  try {
    // Computed afresh, not the cached identifier.
    WriteText(Buffer, MaxLen, GetMachineGUID());
  } catch (...) {
    // On failure the caller still gets an empty, terminated text.
    Buffer[0] = u'\0';
  }
}

MVGB_EXPORT void R_DownloadFail(int32_t SoftID, int32_t ErrorCode) {
  try {
    // Returns once the report is queued; the send itself runs on a worker thread.
    ReportDownloadFail(SoftID, ErrorCode);
  } catch (...) {
  }
}

MVGB_EXPORT void R_InstallFail(int32_t SoftID, const char16_t* FileName, int64_t Size) {
  try {
    ReportInstallFail(SoftID, Utf8Of(FileName), Size);
  } catch (...) {
  }
}

MVGB_EXPORT void R_InstallSuccess(int32_t SoftID, const char16_t* FileName, int64_t FileSize, int64_t TotalSeconds) {
  try {
    ReportInstallSuccess(SoftID, Utf8Of(FileName), FileSize, TotalSeconds);
  } catch (...) {
  }
}

MVGB_EXPORT void R_GameStart(int32_t SoftID, MvProcessHandle Process) {
  try {
    ReportGameStart(SoftID, Process);
  } catch (...) {
  }
}
