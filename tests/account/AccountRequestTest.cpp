// The account requests on the wire: the fake server decodes and decrypts what it receives.
#include <atomic>

#include <gtest/gtest.h>

#include "FakeAccountServer.h"
#include "account/AccountKeys.h"
#include "account/AccountReply.h"
#include "account/Encoding.h"
#include "account/ServerInterface.h"
#include "platform/Ansi.h"

using namespace mvgb::account;
using mvgb::test::FakeAccountServer;

namespace {

// The same eight-character suffix goes to both the client endpoint and the fake server, so the
// server can rebuild the DES keys the client used.
constexpr char kSuffix[] = "qwertyui";

class AccountRequestTest : public ::testing::Test {
 protected:
  // Each test gets a fresh server. Start returns the base URL, and an empty URL means it could not
  // listen.
  void SetUp() override {
    ASSERT_FALSE(FServer.Start().empty());
    FEndpoint.Server = FServer.BaseUrl() + "/";
    FEndpoint.KeySuffix = kSuffix;
    FEndpoint.Cookie = {&FCookie, &FCookieLock};
    // FServerTime starts at -1, so a test can tell whether the callback was ever called.
    FEndpoint.SetServerTime = [this](int32_t s) { FServerTime = s; };
  }
  // Parses again on each call, so a string reply can be checked more than once.
  std::optional<mvgb::text::Json> Reply(const std::string& text) { return ParseReply(text); }

  FakeAccountServer FServer{kSuffix};
  TAccountEndpoint FEndpoint;
  std::string FCookie;
  std::mutex FCookieLock;
  std::atomic<int32_t> FServerTime{-1};
};

// A user login is two requests: the pre-login a=4 and then a=1.
TEST_F(AccountRequestTest, UserLoginSendsEncodedNameAndEncryptedPassword) {
  const std::string reply = RequestUserLogin(FEndpoint, FServer.UserName, FServer.PasswordDigest, "GUID-1");
  EXPECT_EQ(FServer.Sequence(), "4,1");
  ASSERT_TRUE(Reply(reply));
  EXPECT_TRUE(ReadBool(*Reply(reply), "result"));
  // The clock comes from the pre-login reply's sdate (SDate), not from the account reply, which
  // carries SDate + 5.
  EXPECT_EQ(FServerTime, FServer.SDate);

  const auto login = FServer.Requests().at(1);
  EXPECT_EQ(login.Method, "GET");
  // The space travels as '+', each GBK byte of the name as %XX.
  EXPECT_NE(login.Target.find("/post.asp?a=1&UserName=%D5%C5%C8%FD+li&UserPassword="), std::string::npos)
      << login.Target;
  // 64 hex digits are 32 ciphertext bytes, that is four DES blocks. The server decrypts them with
  // Upas plus the suffix back into the digest.
  const std::string sent = login.Query.at("UserPassword");
  EXPECT_EQ(sent.size(), 64u);
  EXPECT_EQ(sent.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(login.Password, FServer.PasswordDigest);
  EXPECT_EQ(login.Query.at("GUID"), "GUID-1");
  // The session cookie set by a=4 goes with a=1.
  EXPECT_EQ(login.Cookie.rfind("ASPSESSIONIDQ=srv1; path=/;", 0), 0u) << login.Cookie;
}

// "FFFF" decrypts to something other than the digest, so the server refuses. An empty GUID is
// still sent, as an empty member.
TEST_F(AccountRequestTest, WrongPasswordIsRefusedByTheServer) {
  const auto reply = Reply(RequestUserLogin(FEndpoint, FServer.UserName, "FFFF", ""));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(ReadBool(*reply, "result"));
  EXPECT_EQ(ReadText(*reply, "reason"), "登录失败");
  EXPECT_EQ(FServer.Requests().at(1).Query.at("GUID"), "");
}

// With Upas empty the login key is the suffix alone, and the guest query ends in an empty upas
// member.
TEST_F(AccountRequestTest, PreLoginWithoutUpasUsesTheSuffixAlone) {
  FServer.Upas = "";
  RequestUserLogin(FEndpoint, FServer.UserName, FServer.PasswordDigest, "G");
  EXPECT_EQ(FServer.Requests().at(1).Password, FServer.PasswordDigest);
  RequestGuestLogin(FEndpoint, "G");
  EXPECT_NE(FServer.Requests().back().Target.find("a=5&GUID=G&upas="), std::string::npos);
  EXPECT_EQ(FServer.Requests().back().Target.substr(FServer.Requests().back().Target.size() - 5), "upas=");
}

// The guest target has exactly two members after a=5: the GUID, then the Upas taken from the
// pre-login reply.
TEST_F(AccountRequestTest, GuestLoginSendsGuidAndUpas) {
  FServer.MachineGuid = "0123456789ABCDEF0123456789ABCDEF";
  const auto reply = Reply(RequestGuestLogin(FEndpoint, FServer.MachineGuid));
  EXPECT_EQ(FServer.Sequence(), "4,5");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(ReadBool(*reply, "result"));
  EXPECT_EQ(FServer.Requests().at(1).Target,
            "/post.asp?a=5&GUID=0123456789ABCDEF0123456789ABCDEF&upas=" + FServer.Upas);
}

// With no identifier nothing is sent, not even the pre-login, and the result is "{}".
TEST_F(AccountRequestTest, GuestLoginWithoutIdentifierSendsNothing) {
  EXPECT_EQ(RequestGuestLogin(FEndpoint, ""), "{}");
  EXPECT_EQ(FServer.Sequence(), "");
}

// A status of 500 or an unparsable pre-login body stops the login at a=4 with "{}", so three a=4
// requests and no a=1 or a=5 are recorded.
TEST_F(AccountRequestTest, FailedOrUnreadablePreLoginStopsTheLogin) {
  FServer.SetHandler("4", [](const auto&, httplib::Response& res) { res.status = 500; });
  EXPECT_EQ(RequestUserLogin(FEndpoint, "a", "b", "g"), "{}");
  EXPECT_EQ(RequestGuestLogin(FEndpoint, "g"), "{}");
  FServer.SetHandler("4", [](const auto&, httplib::Response& res) { res.set_content("<html>", "text/html"); });
  EXPECT_EQ(RequestUserLogin(FEndpoint, "a", "b", "g"), "{}");
  EXPECT_EQ(FServer.Sequence(), "4,4,4");
  EXPECT_EQ(FServerTime, -1);  // never set by a reply that did not parse
  // A parsed reply without "sdate" sets the clock to 0.
  FServer.SetHandler("4", [](const auto&, httplib::Response& res) { res.set_content("[]", "text/html"); });
  // "[]" parses, so the login goes on to a=1. The missing sdate reads as 0.
  RequestUserLogin(FEndpoint, "a", "b", "g");
  EXPECT_EQ(FServerTime, 0);
  EXPECT_EQ(FServer.Sequence(), "4,4,4,4,1");
}

// Each request object is built in its own block, with Uid and SKey set before Execute. The server
// sees them in the order 2, 8, 6, 7.
TEST_F(AccountRequestTest, RequestObjectsAfterSignIn) {
  {
    TUserLogout logout(FEndpoint);
    EXPECT_EQ(logout.Execute(), R"({"result":true})");
  }
  {
    TGetUserData refresh(FEndpoint);
    refresh.Uid = FServer.Uid;
    refresh.SKey = FServer.ServerKey;
    EXPECT_TRUE(ReadBool(*Reply(refresh.Execute()), "result"));
  }
  {
    TReportDownloadFail report(FEndpoint);
    report.Uid = FServer.Uid;
    report.SKey = FServer.ServerKey;
    report.Data = R"({"Type":1,"SoftID":5})";
    report.Execute();
  }
  {
    TReportGameStart report(FEndpoint);
    report.Uid = -4;
    report.SKey = "k";
    EXPECT_EQ(ReadInt(*Reply(report.Execute()), "RowId"), 77);
  }
  const auto r = FServer.Requests();
  ASSERT_EQ(FServer.Sequence(), "2,8,6,7");
  EXPECT_EQ(r[0].Target, "/post.asp?a=2");
  EXPECT_EQ(r[1].Method, "POST");
  EXPECT_EQ(r[1].Target, "/post.asp?a=8");
  EXPECT_EQ(r[1].Body, "uid=1001&skey=sk42");
  EXPECT_EQ(r[1].ContentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(r[2].Target, "/post.asp?a=6");
  EXPECT_EQ(r[2].Form.at("uid"), "1001");
  EXPECT_EQ(r[2].ReportText, R"({"Type":1,"SoftID":5})");
  // The 21-byte report JSON pads to 24 bytes, so the encrypted data is three blocks, or 48 hex
  // digits.
  EXPECT_EQ(r[2].Form.at("data").size(), 48u);
  // Empty Data: an empty "data" member, nothing encrypted.
  EXPECT_EQ(r[3].Body, "uid=-4&skey=k&data=");
}

TEST_F(AccountRequestTest, FailedRequestsYieldEmptyObject) {
  FServer.SetHandler("8", [](const auto&, httplib::Response& res) { res.status = 404; });
  TGetUserData refresh(FEndpoint);
  EXPECT_EQ(refresh.Execute(), "{}");
  // The copy changes only Server. Port 1 on localhost refuses the connection, which gives the same
  // "{}" as an HTTP error.
  TAccountEndpoint nowhere = FEndpoint;
  nowhere.Server = "http://127.0.0.1:1";
  TUserLogout logout(nowhere);
  EXPECT_EQ(logout.Execute(), "{}");
}

// The default suffix is used when the settings have none. LoginKey puts the Upas first and the
// suffix after it: "Up7" + "abcdefgh".
TEST(AccountKeysTest, SuffixFromSettingsOrDefault) {
  mvgb::deploy::DeploySettings settings;
  EXPECT_EQ(AccountKeySuffix(settings), kDefaultAccountKeySuffix);
  EXPECT_EQ(std::string(kDefaultAccountKeySuffix).size(), 8u);
  settings = mvgb::deploy::ParseDeploySettings("[Keys]\nAccountKeySuffix=abcdefgh\n");
  EXPECT_EQ(AccountKeySuffix(settings), "abcdefgh");
  EXPECT_EQ(LoginKey("Up7", "abcdefgh"), "Up7abcdefgh");
}

}  // namespace
