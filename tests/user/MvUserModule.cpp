/*
 * Loads a private copy of the module's test build and binds its exports as function pointers,
 * wrapping the out-parameter exports as std::string results. The constructor copies
 * MVGB_USER_TEST_BUILD into a fresh temporary folder beside its own Deploy.ini, loads it, and
 * looks up each export by name. If any step fails it returns early, so Loaded stays false. Static
 * helpers copy the fixed-width UTF-16 fields out of a TUserInfo by byte offset.
 */
#include "MvUserModule.h"

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "text/Utf.h"

namespace mvgb::test {

MvUserModule::MvUserModule(const std::string& accountServer, const std::string& keySuffix) {
  const std::string dir = NewTempDir("mvuser");
  std::error_code ec;
  std::filesystem::copy_file(MVGB_USER_TEST_BUILD, dir + "/libMvUser.so", ec);
  // If the copy fails, the constructor returns before FLibrary is set, so Loaded is false.
  if (ec) return;
  WriteFile(dir + "/Deploy.ini",
            "[Servers]\nAccount=" + accountServer + "\n[Keys]\nAccountKeySuffix=" + keySuffix + "\n");
  FLibrary = std::make_unique<os::Library>(dir + "/libMvUser.so");
  if (!FLibrary->Loaded()) return;
  GuestLogin = FLibrary->Function<GuestLoginFn>("GuestLogin");
  UserLogin = FLibrary->Function<UserLoginFn>("UserLogin");
  UserLogout = FLibrary->Function<UserLogoutFn>("UserLogout");
  QueryUserInfo = FLibrary->Function<QueryUserInfoFn>("QueryUserInfo");
  GetLoginState = FLibrary->Function<GetLoginStateFn>("GetLoginState");
  GetLastErrorReason = FLibrary->Function<GetLastErrorReasonFn>("GetLastErrorReason");
  GetUserData = FLibrary->Function<GetUserDataFn>("GetUserData");
  GetGUID = FLibrary->Function<GetGUIDFn>("GetGUID");
  R_DownloadFail = FLibrary->Function<R_DownloadFailFn>("R_DownloadFail");
  R_InstallFail = FLibrary->Function<R_InstallFailFn>("R_InstallFail");
  R_InstallSuccess = FLibrary->Function<R_InstallSuccessFn>("R_InstallSuccess");
  R_GameStart = FLibrary->Function<R_GameStartFn>("R_GameStart");
  // Loaded also requires this test-only export, so a library built without it counts as not
  // loaded.
  FSetMachine = FLibrary->Function<MvUserTestSetMachineFn>("MvUserTestSetMachine");
}

void MvUserModule::SetMachine(const std::string& serialField, bool virtualMachine) const {
  FSetMachine(serialField.c_str(), virtualMachine ? 1 : 0);
}

TUserInfo MvUserModule::Info() const {
  TUserInfo info;
  QueryUserInfo(&info);
  return info;
}

std::string MvUserModule::LastErrorReason() const {
  char16_t buffer[512];
  // The text "<false>" marks a failed export, so tests can tell it apart from an empty reason.
  if (!GetLastErrorReason(buffer, 512)) return "<false>";
  return text::Utf16ToUtf8(buffer);
}

std::string MvUserModule::Guid() const {
  char16_t buffer[64];
  GetGUID(buffer, 64);
  return text::Utf16ToUtf8(buffer);
}

}  // namespace mvgb::test

namespace mvgb::test {

namespace {
std::u16string Field(const TUserInfo& info, size_t offset, size_t units) {
  std::u16string field(units, u'\0');
  // The field is copied byte by byte because the packed record may leave it unaligned; for
  // example, 260 units are 520 bytes.
  std::memcpy(field.data(), reinterpret_cast<const char*>(&info) + offset, units * sizeof(char16_t));
  return field;
}
}  // namespace

std::u16string MvUserModule::UserSettingField(const TUserInfo& info) {
  return Field(info, offsetof(TUserInfo, UserSetting), 260);
}

std::u16string MvUserModule::CookieTextField(const TUserInfo& info) {
  return Field(info, offsetof(TUserInfo, CookieText), 4096);
}

std::string MvUserModule::TextOf(const std::u16string& field) {
  // A view built from c_str stops at the first zero, so "pic" followed by zeros gives "pic".
  return text::Utf16ToUtf8(std::u16string_view(field.c_str()));
}

}  // namespace mvgb::test
