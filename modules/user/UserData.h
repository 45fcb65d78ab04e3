#pragma once
// TUserData: the one in-memory account record of the module, shared by the caller's thread,
// login workers and report workers. Every field is read and written as a whole under its lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "account/AccountRequests.h"
#include "contracts/MvUserApi.h"

namespace mvgb::user {

class TUserData {
 public:
  /// Reads the deployment settings (account server, key suffix, ANSI code page).
  TUserData();
  TUserData(const TUserData&) = delete;
  TUserData& operator=(const TUserData&) = delete;

  /// The cached machine identifier, computed while it is still empty (an empty result is not kept).
  std::string MachineGUID();
  int32_t Uid() const;
  std::string SKey() const;
  std::string LastErrorReason() const;
  uint8_t LoginState() const;
  void SetLoginState(uint8_t state);
  /// UserLogin's check and step in one: false in state 1, else state 1 and true.
  bool BeginAccountLogin(uint8_t* previous);
  /// Copies the figures into a zeroed record, texts cut to their fields.
  void FillUserInfo(TUserInfo& info) const;

  /// Applies an account reply: success sets the members present; failure sets LastErrorReason
  /// (empty when absent); a text that is not JSON changes nothing and is a failure.
  bool ApplyAccountReply(std::string_view reply);

  /// Where requests go, with the shared cookie text of this record.
  const account::TAccountEndpoint& Endpoint() const { return FEndpoint; }

 private:
  mutable std::mutex FLock;
  std::string FMachineGUID;
  std::string FCookieText;
  int32_t FUid = 0;
  uint8_t FUserClass = 0;
  int32_t FNextExp = 0;
  int32_t FPoints = 0;
  std::string FSKey;
  std::string FLastErrorReason;
  uint8_t FLoginState = lsNone;
  std::string FUserSetting;
  account::TAccountEndpoint FEndpoint;
};

/// The record of this process, created on first use; it lives until the process ends, because
/// report workers may outlive any caller.
TUserData& UserData();

}  // namespace mvgb::user
