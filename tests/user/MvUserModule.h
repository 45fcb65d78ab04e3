#pragma once
// A private instance of the user module for one test: its test build (the shipped exports, with
// machine facts the test sets) is copied into a new folder as libMvUser.so with its own
// Deploy.ini, so every test starts from a fresh module (state 0, empty report sets).
#include <memory>
#include <string>

#include "TestMachineFacts.h"
#include "contracts/MvUserApi.h"
#include "platform/Library.h"

namespace mvgb::test {

struct MvUserModule {
  /// Copies the library beside a Deploy.ini naming `accountServer` and `keySuffix`.
  MvUserModule(const std::string& accountServer, const std::string& keySuffix);
  bool Loaded() const { return FLibrary && FLibrary->Loaded() && FSetMachine; }

  GuestLoginFn GuestLogin = nullptr;
  UserLoginFn UserLogin = nullptr;
  UserLogoutFn UserLogout = nullptr;
  QueryUserInfoFn QueryUserInfo = nullptr;
  GetLoginStateFn GetLoginState = nullptr;
  GetLastErrorReasonFn GetLastErrorReason = nullptr;
  GetUserDataFn GetUserData = nullptr;
  GetGUIDFn GetGUID = nullptr;
  R_DownloadFailFn R_DownloadFail = nullptr;
  R_InstallFailFn R_InstallFail = nullptr;
  R_InstallSuccessFn R_InstallSuccess = nullptr;
  R_GameStartFn R_GameStart = nullptr;

  /// The machine this instance sees from now on: the first disk's serial field ("" when none can
  /// be read) and whether it is a virtual machine.
  void SetMachine(const std::string& serialField, bool virtualMachine) const;

  /// The figures as QueryUserInfo gives them.
  TUserInfo Info() const;
  std::string LastErrorReason() const;
  std::string Guid() const;

  /// The whole UTF-16 fields of a record, copied out of the packed (unaligned) layout.
  static std::u16string UserSettingField(const TUserInfo& info);
  static std::u16string CookieTextField(const TUserInfo& info);
  /// The text of a field: up to its first zero.
  static std::string TextOf(const std::u16string& field);

 private:
  MvUserTestSetMachineFn FSetMachine = nullptr;
  std::unique_ptr<os::Library> FLibrary;  // the library itself stays loaded until the process ends
};

}  // namespace mvgb::test
