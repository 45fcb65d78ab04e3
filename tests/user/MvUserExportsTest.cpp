// The export table of libMvUser.so and the buffer rules of its non-report exports.
#include <cstring>
#include <set>

#include "MvUserFixture.h"
#include "SymbolTable.h"
#include "TestSupport.h"
#include "account/Encoding.h"
#include "platform/Library.h"
#include "platform/Machine.h"
#include "text/Utf.h"

namespace mvgb::test {
namespace {

TEST(MvUserExports, ExactlyTheTwelveExports) {
  const std::set<std::string> expected = {
      "GuestLogin",    "UserLogin",      "UserLogout",    "QueryUserInfo",  "GetLoginState",    "GetLastErrorReason",
      "GetUserData",   "GetGUID",        "R_DownloadFail", "R_InstallFail", "R_InstallSuccess", "R_GameStart"};
  // An exact set comparison, so a symbol added to or missing from the shipped module fails.
  EXPECT_EQ(DefinedDynamicSymbols(ProgramDir() + "libMvUser.so"), expected);
  // The tests' build of the module adds its one seam, and only there.
  std::set<std::string> testBuild = expected;
  // Only the test build adds MvUserTestSetMachine, on top of the same twelve.
  testBuild.insert("MvUserTestSetMachine");
  EXPECT_EQ(DefinedDynamicSymbols(MVGB_USER_TEST_BUILD), testBuild);
}

TEST(MvUserExports, TheShippedModuleIdentifiesThisMachine) {
  // The shipped module reads the machine itself: the digest of this machine's disk serial field.
  os::Library shipped(ProgramDir() + "libMvUser.so");
  ASSERT_TRUE(shipped.Loaded()) << shipped.Error();
  auto getGuid = shipped.Function<GetGUIDFn>("GetGUID");
  ASSERT_NE(getGuid, nullptr);
  char16_t buffer[40];
  getGuid(buffer, 40);
  const std::string serial = os::DiskSerial();
  // The expected value is the MD5 hex of the disk serial, or an empty text when this machine
  // reports no serial.
  EXPECT_EQ(text::Utf16ToUtf8(buffer), serial.empty() ? std::string() : account::Md5Hex(serial));
}

TEST_F(MvUserTest, GetLastErrorReasonBufferRules) {
  ASSERT_EQ(M->UserLogin(Name().c_str(), u"WRONG", &OnLoginComplete), -1);
  ASSERT_TRUE(WaitForCompletions(1));  // reason "登录失败"
  char16_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The size counts the terminator. A null buffer or a size of 1 copies nothing and gives 0. Size
  // 2 copies one character plus the terminator and gives -1; index 2 keeps its '#'. Size 16 holds
  // the whole reason.
  EXPECT_EQ(M->GetLastErrorReason(nullptr, 16), 0);
  EXPECT_EQ(M->GetLastErrorReason(buffer, 1), 0);
  EXPECT_EQ(buffer[0], u'#');  // nothing written
  EXPECT_EQ(M->GetLastErrorReason(buffer, 2), -1);
  EXPECT_EQ(std::u16string(buffer), u"登");
  EXPECT_EQ(buffer[2], u'#');
  EXPECT_EQ(M->GetLastErrorReason(buffer, 16), -1);
  EXPECT_EQ(std::u16string(buffer), u"登录失败");
}

// With no failure yet, the reason is empty. A buffer with room for the terminator still counts as
// copied: -1, with a terminator at index 0.
TEST_F(MvUserTest, EmptyReasonStillCopiesTrue) {
  char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(M->GetLastErrorReason(buffer, 4), -1);
  EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(MvUserTest, GetGUIDBufferRules) {
  char16_t buffer[40];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Neither a null buffer nor a size of 0 writes anything. Size 1 writes only the terminator. Size
  // 5 gives the first 4 characters with the terminator at index 4, leaving index 5 untouched.
  M->GetGUID(nullptr, 40);
  M->GetGUID(buffer, 0);
  EXPECT_EQ(buffer[0], u'#');
  M->GetGUID(buffer, 1);
  EXPECT_EQ(buffer[0], u'\0');
  M->GetGUID(buffer, 5);
  EXPECT_EQ(text::Utf16ToUtf8(buffer), ExpectedGuid().substr(0, 4));
  EXPECT_EQ(buffer[5], u'#');
  M->GetGUID(buffer, 40);
  EXPECT_EQ(text::Utf16ToUtf8(buffer), ExpectedGuid());
  EXPECT_EQ(ExpectedGuid().size(), 32u);
  // Computed afresh on every call: a disk that cannot be read gives an empty text.
  M->SetMachine("", false);
  M->GetGUID(buffer, 40);
  EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(MvUserTest, QueryUserInfoZerosAndCutsTexts) {
  TUserInfo info;
  std::memset(&info, 0xAB, sizeof(info));
  M->QueryUserInfo(&info);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
  // Signed out, every byte of the struct is zeroed, padding included, because all sizeof(info)
  // bytes are checked.
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(info), [](unsigned char b) { return b == 0; }));
  M->QueryUserInfo(nullptr);  // ignored

  const std::string longSetting(300, 'h');
  const std::string longCookie(5000, 'c');
  // The answer carries extreme numbers and texts longer than their fields. The 300-character
  // setting is cut to 259 characters with a terminator at index 259. The cookie text is cut to
  // 4095 characters with a terminator at index 4095.
  FServer.SetHandler("1", [&](const TReceivedRequest&, httplib::Response& res) {
    res.headers.emplace("Set-Cookie", "big=" + longCookie);
    res.set_content(R"({"result":true,"Uid":-5,"UserClass":255,"Points":2147483647,"NextExp":-1,"UserSetting":")" +
                        longSetting + "\"}",
                    "text/html");
  });
  SignIn();
  std::memset(&info, 0xAB, sizeof(info));
  M->QueryUserInfo(&info);
  EXPECT_EQ(int(info.Uid), -5);
  EXPECT_EQ(int(info.UserClass), 255);
  EXPECT_EQ(int(info.Points), 2147483647);
  EXPECT_EQ(int(info.NextExp), -1);
  const std::u16string setting = MvUserModule::UserSettingField(info);
  EXPECT_EQ(MvUserModule::TextOf(setting), longSetting.substr(0, 259));
  EXPECT_EQ(setting[259], u'\0');
  const std::u16string cookie = MvUserModule::CookieTextField(info);
  EXPECT_EQ(MvUserModule::TextOf(cookie).size(), 4095u);
  // The cookie text begins with the session cookie the fixture sets, so the cut drops the end of
  // the handler's long cookie.
  EXPECT_EQ(MvUserModule::TextOf(cookie).substr(0, 27), "ASPSESSIONIDQ=srv1; path=/;");
  EXPECT_EQ(cookie[4095], u'\0');
}

}  // namespace
}  // namespace mvgb::test
