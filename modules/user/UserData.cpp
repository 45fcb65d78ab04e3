/*
 * Holds the module's account record behind one mutex and fills it from server replies. The
 * constructor reads the deployment settings and wires the endpoint, so that requests share the
 * cookie text under the same lock and pass server times on to the server clock. The getters copy
 * each field out under the lock. ApplyAccountReply writes the account figures, and FillUserInfo
 * copies them into the caller's packed record.
 */
#include "UserData.h"

#include <algorithm>
#include <cstring>

#include "MachineId.h"
#include "ServerClock.h"
#include "account/AccountKeys.h"
#include "account/AccountReply.h"
#include "deploy/DeploySettings.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "text/Utf.h"

namespace mvgb::user {

namespace {

// Copies at most `capacity` - 1 code units and leaves the rest of the field zero.
void CopyText(char16_t* field, size_t capacity, const std::string& utf8) {
  const std::u16string text = text::Utf8ToUtf16(utf8);
  // For example, a 300-unit text into a 260-unit field copies 259 units, so the last unit stays
  // zero only because callers pass zeroed fields.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), n * sizeof(char16_t));
}

}  // namespace

TUserData::TUserData() {
  const deploy::DeploySettings settings =
      deploy::LoadDeploySettings(os::ModuleDirOf(reinterpret_cast<const void*>(&UserData)));
  os::SetAnsiCodePage(settings.ansiCodePage);
  FEndpoint.Server = settings.accountServer;
  FEndpoint.KeySuffix = account::AccountKeySuffix(settings);
  FEndpoint.Cookie = {&FCookieText, &FLock};
  FEndpoint.SetServerTime = &SetServerTime;
}

TUserData& UserData() {
  static TUserData* data = new TUserData();
  return *data;
}

std::string TUserData::MachineGUID() {
  {
    std::lock_guard lock(FLock);
    if (!FMachineGUID.empty()) return FMachineGUID;
  }
  // Computed outside the lock, so reading the disk does not block other readers. When two threads
  // race, the value stored first is kept and returned by both.
  const std::string guid = GetMachineGUID();
  std::lock_guard lock(FLock);
  if (FMachineGUID.empty()) FMachineGUID = guid;
  return FMachineGUID;
}

int32_t TUserData::Uid() const {
  std::lock_guard lock(FLock);
  return FUid;
}

std::string TUserData::SKey() const {
  std::lock_guard lock(FLock);
  return FSKey;
}

std::string TUserData::LastErrorReason() const {
  std::lock_guard lock(FLock);
  return FLastErrorReason;
}

uint8_t TUserData::LoginState() const {
  std::lock_guard lock(FLock);
  return FLoginState;
}

void TUserData::SetLoginState(uint8_t state) {
  std::lock_guard lock(FLock);
  FLoginState = state;
}

bool TUserData::BeginAccountLogin(uint8_t* previous) {
  std::lock_guard lock(FLock);
  if (FLoginState == lsLoggingIn) return false;
  if (previous) *previous = FLoginState;
  FLoginState = lsLoggingIn;
  return true;
}

void TUserData::FillUserInfo(TUserInfo& info) const {
  // Zeroed before locking; this touches only the caller's record.
  std::memset(&info, 0, sizeof(info));
  std::lock_guard lock(FLock);
  info.Uid = FUid;
  info.UserClass = FUserClass;
  info.Points = FPoints;
  info.NextExp = FNextExp;
  // The text fields of the packed record are filled through byte copies (they are unaligned).
  char16_t userSetting[260] = {};
  char16_t cookieText[4096] = {};
  CopyText(userSetting, 260, FUserSetting);
  CopyText(cookieText, 4096, FCookieText);
  // Whole buffers are copied, so each field is overwritten with zero-padded text.
  std::memcpy(reinterpret_cast<char*>(&info) + offsetof(TUserInfo, UserSetting), userSetting, sizeof(userSetting));
  std::memcpy(reinterpret_cast<char*>(&info) + offsetof(TUserInfo, CookieText), cookieText, sizeof(cookieText));
}

bool TUserData::ApplyAccountReply(std::string_view reply) {
  const auto json = account::ParseReply(reply);
  if (!json) return false;
  if (!account::ReadBool(*json, "result")) {
    std::lock_guard lock(FLock);
    // On failure only the reason changes, and the Uid, SKey and figures keep their old values.
    FLastErrorReason = account::ReadText(*json, "reason");
    return false;
  }
  {
    std::lock_guard lock(FLock);
    if (account::HasMember(*json, "sKey")) FSKey = account::ReadText(*json, "sKey");
    if (account::HasMember(*json, "Uid")) FUid = account::Low32(account::ReadInt(*json, "Uid"));
    if (account::HasMember(*json, "UserClass"))
      FUserClass = static_cast<uint8_t>(account::ReadInt(*json, "UserClass") & 0xFF);
    if (account::HasMember(*json, "Points")) FPoints = account::Low32(account::ReadInt(*json, "Points"));
    if (account::HasMember(*json, "NextExp")) FNextExp = account::Low32(account::ReadInt(*json, "NextExp"));
    if (account::HasMember(*json, "UserSetting")) FUserSetting = account::ReadText(*json, "UserSetting");
  }
  // Called after FLock is released, so that lock is not held while SetServerTime takes its own
  // lock and may start the tick.
  if (account::HasMember(*json, "sdate")) SetServerTime(account::Low32(account::ReadInt(*json, "sdate")));
  return true;
}

}  // namespace mvgb::user
