// The portal's account server against the user-service module (its test build, the same code with
// machine facts the test sets): a private copy of the program folder whose Deploy.ini names a
// mvportal started from that folder, so both sides read the same key suffix and code page.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "../user/TestMachineFacts.h"
#include "PortalProcess.h"
#include "TestSupport.h"
#include "account/Encoding.h"
#include "contracts/MvUserApi.h"
#include "platform/Ansi.h"
#include "platform/Library.h"
#include "platform/Process.h"
#include "text/Json.h"
#include "text/Utf.h"

using namespace mvgb;

namespace {

// Counts calls of OnComplete, the callback given to UserLogin. Login compares it with the value
// taken before its own call.
std::atomic<int> gCompletions{0};
void OnComplete() { ++gCompletions; }

// Polls done every 10 ms. Returns false once timeoutMs (15 s by default) has passed without done
// returning true.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Parses each line of reports.jsonl under the portal's root and silently drops lines that are not
// valid JSON.
std::vector<text::Json> ReportLines(const std::string& root) {
  std::vector<text::Json> lines;
  std::istringstream in(test::ReadFile(root + "/reports.jsonl"));
  for (std::string line; std::getline(in, line);)
    if (auto j = text::ParseJson(line)) lines.push_back(*j);
  return lines;
}

// Each test gets its own copy of the program folder, its own portal process and its own loaded
// copy of the user module.
class PortalAccountTest : public ::testing::Test {
 protected:
  // Key suffix written into Deploy.ini, so the portal and the module read the same value.
  static constexpr char kSuffix[] = "plmoknij";

  void SetUp() override {
    FDir = test::CopyProgramDir();
    // The module's test build, on a machine whose disk and kind the test sets.
    std::filesystem::copy_file(MVGB_USER_TEST_BUILD, FDir + "libMvUser.so",
                               std::filesystem::copy_options::overwrite_existing);
    // Deploy.ini first holds only the keys, because the portal's port, and so its URL, is known
    // only once it has started. The file is then rewritten with the Account server added.
    const std::string keys = std::string("[Keys]\nAccountKeySuffix=") + kSuffix + "\n";
    test::WriteFile(FDir + "Deploy.ini", keys);
    FPortal = std::make_unique<test::PortalProcess>(FDir, FDir + "portal");
    ASSERT_GT(FPortal->port, 0);
    test::WriteFile(FDir + "Deploy.ini", "[Servers]\nAccount=" + FPortal->BaseUrl() + "\n" + keys);
    // The module is loaded only after Deploy.ini names the running portal.
    FLibrary = std::make_unique<os::Library>(FDir + "libMvUser.so");
    ASSERT_TRUE(FLibrary->Loaded()) << FLibrary->Error();
    UserLogin = FLibrary->Function<UserLoginFn>("UserLogin");
    GuestLogin = FLibrary->Function<GuestLoginFn>("GuestLogin");
    UserLogout = FLibrary->Function<UserLogoutFn>("UserLogout");
    QueryUserInfo = FLibrary->Function<QueryUserInfoFn>("QueryUserInfo");
    GetLoginState = FLibrary->Function<GetLoginStateFn>("GetLoginState");
    GetLastErrorReason = FLibrary->Function<GetLastErrorReasonFn>("GetLastErrorReason");
    GetUserData = FLibrary->Function<GetUserDataFn>("GetUserData");
    R_InstallSuccess = FLibrary->Function<R_InstallSuccessFn>("R_InstallSuccess");
    R_GameStart = FLibrary->Function<R_GameStartFn>("R_GameStart");
    // Sets the machine facts through the test build's own export, with this disk text and kind 0.
    // The guest test depends on these staying the same for every login.
    const auto setMachine = FLibrary->Function<MvUserTestSetMachineFn>("MvUserTestSetMachine");
    ASSERT_NE(setMachine, nullptr);
    setMachine("PORTAL-DISK-7       ", 0);
    ASSERT_TRUE(UserLogin && GuestLogin && UserLogout && QueryUserInfo && GetLoginState && GetLastErrorReason &&
                GetUserData && R_InstallSuccess && R_GameStart);
  }

  /// An account login as the box makes it (the password's digest in the ANSI code page), waited for.
  int Login(const std::string& name, const std::string& password) {
    // The count is taken before the call, so a completion from an earlier login is not counted.
    // The result is -1 when UserLogin refuses, -2 on timeout, and otherwise the login state.
    const int before = gCompletions;
    // The password is converted to the ANSI code page, digested as MD5 hex, and passed as UTF-16.
    const std::u16string digest = text::Utf8ToUtf16(account::Md5Hex(os::Utf8ToAnsi(password)));
    if (!UserLogin(text::Utf8ToUtf16(name).c_str(), digest.c_str(), &OnComplete)) return -1;
    if (!WaitUntil([&] { return gCompletions > before; })) return -2;
    return GetLoginState();
  }

  TUserInfo Info() {
    TUserInfo info;
    QueryUserInfo(&info);
    return info;
  }

  // A 128-unit buffer. "<false>" marks a failed call, so it stays distinct from an empty reason.
  std::string LastErrorReason() {
    char16_t buffer[128];
    return GetLastErrorReason(buffer, 128) ? text::Utf16ToUtf8(buffer) : "<false>";
  }

  // Copies the 260 UTF-16 units at UserSetting's offset byte by byte. The test reads the head
  // picture URL from this field.
  static std::string UserSetting(const TUserInfo& info) {
    char16_t field[260];
    std::memcpy(field, reinterpret_cast<const char*>(&info) + offsetof(TUserInfo, UserSetting), sizeof(field));
    return text::Utf16ToUtf8(field);
  }

  std::string FDir;
  std::unique_ptr<test::PortalProcess> FPortal;
  std::unique_ptr<os::Library> FLibrary;
  UserLoginFn UserLogin = nullptr;
  GuestLoginFn GuestLogin = nullptr;
  UserLogoutFn UserLogout = nullptr;
  QueryUserInfoFn QueryUserInfo = nullptr;
  GetLoginStateFn GetLoginState = nullptr;
  GetLastErrorReasonFn GetLastErrorReason = nullptr;
  GetUserDataFn GetUserData = nullptr;
  R_InstallSuccessFn R_InstallSuccess = nullptr;
  R_GameStartFn R_GameStart = nullptr;
};

TEST_F(PortalAccountTest, RegisteredUserSignsInReportsAndLogsOut) {
  // A name with a space and Chinese characters travels form-encoded in the ANSI code page.
  const std::string name = "李雷 lei";
  httplib::Client client("127.0.0.1", FPortal->port);
  // Registers the account directly through the portal's form endpoint, not through the module.
  auto reg = client.Post("/my/register", httplib::Params{{"UserName", name}, {"Password", "韩梅梅1234"}});
  ASSERT_TRUE(reg);
  ASSERT_EQ(text::ParseJson(reg->body)->at("result"), true) << reg->body;

  // A wrong password and an unknown name both leave the state at lsNone. The reason text is
  // checked only for the wrong password.
  EXPECT_EQ(Login(name, "韩梅梅1235"), lsNone);
  EXPECT_EQ(LastErrorReason(), "用户名或密码错误。");
  EXPECT_EQ(Login("nobody", "韩梅梅1234"), lsNone);

  ASSERT_EQ(Login(name, "韩梅梅1234"), lsUser) << LastErrorReason();
  const TUserInfo info = Info();
  const auto profiles = text::ParseJson(test::ReadFile(FPortal->root + "/profiles.json"));
  ASSERT_TRUE(profiles);
  // The Uid the module reports must equal the one the portal stored for this name.
  EXPECT_EQ(profiles->at("users").at(name).at("Uid"), int32_t{info.Uid});  // the figures are this user's
  EXPECT_EQ(info.UserClass, 1);
  EXPECT_EQ(int32_t{info.Points}, 0);
  EXPECT_EQ(int32_t{info.NextExp}, 100);
  const std::string head = UserSetting(info);
  EXPECT_EQ(head, FPortal->BaseUrl() + "/head/" + std::to_string(int32_t{info.Uid}) + ".png");
  // Strips BaseUrl from the head URL, so only the path part is requested from the same client.
  auto picture = client.Get(head.substr(FPortal->BaseUrl().size()).c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  // The first eight bytes must match the PNG file signature.
  EXPECT_EQ(picture->body.substr(0, 8), "\x89PNG\r\n\x1a\n");

  // Reports arrive decrypted in reports.jsonl; an installation earns points, which a refresh shows.
  R_InstallSuccess(42, u"仙剑 奇侠传.zip", 123456, 78);
  // Reports reach the file asynchronously, so the test waits until exactly one line is there.
  ASSERT_TRUE(WaitUntil([&] { return ReportLines(FPortal->root).size() == 1; }));
  const text::Json install = ReportLines(FPortal->root)[0];
  EXPECT_EQ(install["a"], 6);
  EXPECT_EQ(install["uid"], int32_t{info.Uid});
  EXPECT_EQ(install["report"]["Type"], 0);
  EXPECT_EQ(install["report"]["SoftID"], 42);
  EXPECT_EQ(install["report"]["FileName"], "仙剑 奇侠传.zip");
  EXPECT_EQ(install["report"]["FileSize"], 123456);
  // GetUserData refreshes the figures: the installation moves Points from 0 to 10 and NextExp from
  // 100 to 90.
  GetUserData();
  EXPECT_EQ(int32_t{Info().Points}, 10);
  EXPECT_EQ(int32_t{Info().NextExp}, 90);

  // A game run: the exit report refers to the row the start report opened.
  auto game = os::Process::Spawn({"/bin/sh", "-c", "exit 3"});
  ASSERT_TRUE(game);
  R_GameStart(7, game->Pid());
  ASSERT_TRUE(WaitUntil([&] { return ReportLines(FPortal->root).size() == 3; }));
  const auto lines = ReportLines(FPortal->root);
  EXPECT_EQ(lines[1]["a"], 7);
  EXPECT_EQ(lines[1]["report"]["RowID"], 0);
  EXPECT_GT(lines[1]["RowId"], 0);
  EXPECT_EQ(lines[2]["report"]["RowID"], lines[1]["RowId"]);
  EXPECT_EQ(lines[2]["report"]["ExitCode"], 3);

  // UserLogout returns nonzero on success, and afterwards the state is back to lsNone.
  EXPECT_NE(UserLogout(), 0);
  EXPECT_EQ(GetLoginState(), lsNone);
  // Signing in again reuses the session cookie.
  EXPECT_EQ(Login(name, "韩梅梅1234"), lsUser);
  EXPECT_EQ(int32_t{Info().Uid}, int32_t{info.Uid});
}

// Two guest logins with the same machine facts must give the same nonzero Uid. The portal must
// then hold exactly one guest entry.
TEST_F(PortalAccountTest, GuestLoginIsStablePerMachine) {
  ASSERT_NE(GuestLogin(), 0);
  ASSERT_TRUE(WaitUntil([&] { return GetLoginState() == lsGuest; }));
  const int32_t uid = Info().Uid;
  EXPECT_NE(uid, 0);
  ASSERT_NE(UserLogout(), 0);
  ASSERT_EQ(GetLoginState(), lsNone);
  ASSERT_NE(GuestLogin(), 0);
  ASSERT_TRUE(WaitUntil([&] { return GetLoginState() == lsGuest; }));
  EXPECT_EQ(int32_t{Info().Uid}, uid);
  const auto profiles = text::ParseJson(test::ReadFile(FPortal->root + "/profiles.json"));
  ASSERT_TRUE(profiles);
  EXPECT_EQ(profiles->at("guests").size(), 1u);
}

TEST_F(PortalAccountTest, RequestsOutsideASessionAreRefused) {
  httplib::Client client("127.0.0.1", FPortal->port);
  // Action 4 hands out a four-character Upas, a positive sdate and a MVSESSIONID cookie. The
  // session is the cookie's name=value part, up to the first ';'.
  auto pre = client.Get("/post.asp?a=4");
  ASSERT_TRUE(pre);
  const auto preReply = text::ParseJson(pre->body);
  ASSERT_TRUE(preReply);
  EXPECT_EQ(preReply->at("result"), true);
  EXPECT_EQ(preReply->at("Upas").get<std::string>().size(), 4u);
  EXPECT_GT(preReply->at("sdate").get<int64_t>(), 0);
  const std::string cookie = pre->get_header_value("Set-Cookie");
  ASSERT_EQ(cookie.rfind("MVSESSIONID=", 0), 0u) << cookie;
  const std::string session = cookie.substr(0, cookie.find(';'));
  const std::string upas = preReply->at("Upas");

  struct Case {
    std::string method, target, body;
    bool withCookie;
  };
  // Every case must get result false with a non-empty reason, whether the session, key, machine
  // id, user, sign-in or action is missing or wrong.
  const std::vector<Case> cases = {
      {"GET", "/post.asp?a=5&GUID=0123456789ABCDEF0123456789ABCDEF&upas=" + upas, "", false},  // no session
      {"GET", "/post.asp?a=5&GUID=0123456789ABCDEF0123456789ABCDEF&upas=zzzz", "", true},      // a key not handed out
      {"GET", "/post.asp?a=5&GUID=../x&upas=" + upas, "", true},                               // not a machine id
      {"GET", "/post.asp?a=1&UserName=a&UserPassword=00&GUID=", "", true},                     // unknown user
      {"POST", "/post.asp?a=8", "uid=10001&skey=ABCDEF", true},                                 // not signed in
      {"POST", "/post.asp?a=6", "uid=10001&skey=ABCDEF&data=00", true},
      {"POST", "/post.asp?a=7", "uid=abc&skey=&data=", true},
      {"GET", "/post.asp?a=9", "", true},
      {"GET", "/post.asp", "", true},
  };
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (c.withCookie) headers.emplace("Cookie", session);
    auto r = c.method == "GET" ? client.Get(c.target.c_str(), headers)
                               : client.Post(c.target.c_str(), headers, c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << c.target;
    const auto reply = text::ParseJson(r->body);
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->at("result"), false) << c.target;
    EXPECT_FALSE(reply->at("reason").get<std::string>().empty()) << c.target;
  }
  // None of the refused requests may leave a report line behind.
  EXPECT_TRUE(ReportLines(FPortal->root).empty());
  // The head picture of an account that does not exist.
  auto head = client.Get("/head/99999.png");
  ASSERT_TRUE(head);
  // Asking for the head picture of a Uid that does not exist gives 404.
  EXPECT_EQ(head->status, 404);
}

}  // namespace
