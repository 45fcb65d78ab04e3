#pragma once
// TMvUser: the box's binding of the user-service module libMvUser.so, bound from the program
// folder when the box starts. Its class operations forward to the module's exports; before the
// module is bound they do nothing and answer "not started", state 0 and empty texts (a report is
// then simply not sent, a login never starts).
#include <QString>
#include <cstdint>
#include <string>

#include "contracts/MvUserApi.h"

namespace mvgb::box {

class TMvUser {
 public:
  TMvUser() = delete;
  /// Loads the module from `programDir` and resolves its exports; true when every export used
  /// by the box is there. True at once when already bound.
  static bool Bind(const std::string& programDir);
  static bool Bound();

  static bool GuestLogin();
  /// Starts an account login; `onComplete` runs on the module's worker when the login has ended.
  static bool UserLogin(const QString& userName, const QString& password, MvLoginCompleteFn onComplete);
  static bool UserLogout();
  static int32_t GetLoginState();
  static void GetUserData();
  /// Fills `info` (zeros and empty texts while the module is not bound).
  static void QueryUserInfo(TUserInfo& info);
  /// The module's reason for the last failure, at most 127 characters; empty when it has none.
  static QString GetLastErrorReason();
  /// The machine identifier; empty when it cannot be computed.
  static QString GetGUID();

  static void R_DownloadFail(int32_t softId, int32_t errorCode);
  static void R_InstallFail(int32_t softId, const QString& fileName, int64_t size);
  static void R_InstallSuccess(int32_t softId, const QString& fileName, int64_t fileSize, int64_t totalSeconds);
};

}  // namespace mvgb::box
