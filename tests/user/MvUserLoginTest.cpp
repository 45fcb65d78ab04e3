// The login state machine through the exports of a real libMvUser.so against the fake server.
#include <future>

#include "MvUserFixture.h"
#include "platform/Ansi.h"
#include "text/Utf.h"

namespace mvgb::test {
namespace {


TEST_F(MvUserTest, AccountLoginAppliesTheReplyThenNotifiesOnce) {
  // Hold the login reply until the second attempt has been made.
  std::promise<void> release;
  // The future is shared so that the copied handler lambda can wait on it while the test keeps the
  // promise.
  std::shared_future<void> gate = release.get_future().share();
  FServer.SetHandler("1", [this, gate](const TReceivedRequest& r, httplib::Response& res) {
    // The wait is bounded so that the server thread ends even if release is never set.
    gate.wait_for(std::chrono::seconds(20));
    res.set_content(FServer.DefaultReply(r), "text/html");
  });
  // The thread snapshot is taken before the login, so the login's worker and the server clock it
  // starts show up as new threads.
  const std::set<int> before = Threads();
  // A return of -1 means the login was started in the background; the state is lsLoggingIn right
  // away.
  EXPECT_EQ(M->UserLogin(Name().c_str(), Password().c_str(), &OnLoginComplete), -1);
  EXPECT_EQ(M->GetLoginState(), lsLoggingIn);
  // The test waits until the held login request has arrived, so the second attempt falls inside
  // the login that is still running.
  ASSERT_TRUE(FServer.WaitForCount("1", 1));
  EXPECT_EQ(M->UserLogin(Name().c_str(), Password().c_str(), &OnLoginComplete), 0);  // one runs already
  // Neither sent nor refreshed while logging in.
  M->GetUserData();
  release.set_value();
  ASSERT_TRUE(WaitForCompletions(1));
  EXPECT_EQ(Completions().StateSeen, lsUser);  // the state was set before the notice
  EXPECT_EQ(M->GetLoginState(), lsUser);

  // Requests are listed in the order they arrived: the pre-login "4", then the login "1".
  EXPECT_EQ(FServer.Sequence(), "4,1");
  const auto login = FServer.Requests().at(1);
  EXPECT_EQ(login.Query.at("UserName"), os::Utf8ToAnsi(FServer.UserName));
  // The query carries a 64-character password value, while the server's decoded Password equals
  // the digest as it was passed in.
  EXPECT_EQ(login.Query.at("UserPassword").size(), 64u);
  EXPECT_EQ(login.Password, FServer.PasswordDigest);  // sent as given, not hashed again
  EXPECT_EQ(login.Query.at("GUID"), ExpectedGuid());
  // Calling rfind at position 0 is a starts-with check against the cookie from the pre-login
  // reply.
  EXPECT_EQ(login.Cookie.rfind("ASPSESSIONIDQ=srv1; path=/;", 0), 0u);

  const TUserInfo info = M->Info();
  EXPECT_EQ(int(info.Uid), 1001);
  EXPECT_EQ(int(info.UserClass), 3);
  EXPECT_EQ(int(info.Points), 250);
  EXPECT_EQ(int(info.NextExp), 500);
  // TextOf cuts the 260-unit field at its first zero.
  EXPECT_EQ(MvUserModule::TextOf(MvUserModule::UserSettingField(info)), "http://127.0.0.1/head/1001.png");
  EXPECT_EQ(MvUserModule::TextOf(MvUserModule::CookieTextField(info)), "ASPSESSIONIDQ=srv1; path=/; ");
  // Once the login worker has ended (the server clock it started stays), no notice can follow.
  ASSERT_TRUE(WaitForWorkers(before, 1));
  // The count is still 1 even though UserLogin was called twice.
  EXPECT_EQ(Completions().Count, 1);
}

TEST_F(MvUserTest, RefusedLoginEndsInStateZeroWithTheReason) {
  // These 32 'F' characters form a digest that the fake server refuses.
  const std::u16string wrong = u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
  ASSERT_EQ(M->UserLogin(Name().c_str(), wrong.c_str(), &OnLoginComplete), -1);
  ASSERT_TRUE(WaitForCompletions(1));
  EXPECT_EQ(Completions().StateSeen, lsNone);
  EXPECT_EQ(M->LastErrorReason(), "登录失败");
  // A refused login leaves Uid at 0 on a fresh module.
  EXPECT_EQ(int(M->Info().Uid), 0);
}

TEST_F(MvUserTest, LoginReplyThatIsNotJsonKeepsTheOldReason) {
  // The refused login first sets a known reason; each reply below must leave that reason as it is.
  ASSERT_EQ(M->UserLogin(Name().c_str(), u"WRONG", &OnLoginComplete), -1);
  ASSERT_TRUE(WaitForCompletions(1));
  ASSERT_EQ(M->LastErrorReason(), "登录失败");
  // For example, nested(2) gives "[[]]".
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The account member is one level; nested text deeper than the parser takes is not JSON.
  const std::string replies[] = {
      "<html>Server Error</html>",
      R"({"deep":)" + nested(100000) + R"(,"result":true,"Uid":1001,"reason":"x"})",
      R"({"deep":)" + nested(256) + R"(,"result":false,"reason":"x"})",
      nested(300000),
  };
  // The count starts at 1 for the refused login above.
  int completions = 1;
  for (const std::string& reply : replies) {
    // The trace uses only the first 60 characters, because some replies are hundreds of thousands
    // of characters long.
    SCOPED_TRACE(reply.substr(0, 60));
    // The handler captures reply by value, so it stays valid after the loop moves on.
    FServer.SetHandler("1", [reply](const TReceivedRequest&, httplib::Response& res) {
      res.set_content(reply, "text/html");
    });
    ASSERT_EQ(M->UserLogin(Name().c_str(), Password().c_str(), &OnLoginComplete), -1);
    ASSERT_TRUE(WaitForCompletions(++completions));
    EXPECT_EQ(M->GetLoginState(), lsNone);
    EXPECT_EQ(M->LastErrorReason(), "登录失败");
    EXPECT_EQ(int(M->Info().Uid), 0);
  }
}

TEST_F(MvUserTest, UnreachableServerFailsWithoutReason) {
  // The module is given a server address at which the test expects no reply.
  MvUserModule offline("http://127.0.0.1:1", kSuffix);
  ASSERT_TRUE(offline.Loaded());
  // The fixture pointed the state reader at M, so it is pointed at this module instead.
  Completions().State = offline.GetLoginState;
  ASSERT_EQ(offline.UserLogin(Name().c_str(), Password().c_str(), &OnLoginComplete), -1);
  ASSERT_TRUE(WaitForCompletions(1));
  EXPECT_EQ(Completions().StateSeen, lsNone);
  // No reply arrived, so there is no reason to report.
  EXPECT_EQ(offline.LastErrorReason(), "");
}

TEST_F(MvUserTest, FailedPreLoginSendsNoLogin) {
  // A 503 on the pre-login ends the attempt before the login request is sent.
  FServer.SetHandler("4", [](const TReceivedRequest&, httplib::Response& res) { res.status = 503; });
  ASSERT_EQ(M->UserLogin(Name().c_str(), Password().c_str(), &OnLoginComplete), -1);
  ASSERT_TRUE(WaitForCompletions(1));
  EXPECT_EQ(M->GetLoginState(), lsNone);
  EXPECT_EQ(FServer.Sequence(), "4");
}

TEST_F(MvUserTest, EmptyNameOrPasswordIsRefused) {
  // Empty or null arguments return 0 right away, without a request or a state change.
  EXPECT_EQ(M->UserLogin(u"", Password().c_str(), &OnLoginComplete), 0);
  EXPECT_EQ(M->UserLogin(Name().c_str(), u"", &OnLoginComplete), 0);
  EXPECT_EQ(M->UserLogin(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(M->GetLoginState(), lsNone);
  EXPECT_EQ(FServer.Sequence(), "");
}

TEST_F(MvUserTest, LoginWithoutCallbackStillSetsTheState) {
  // A null callback is accepted; with no notice to wait on, the test polls the state.
  ASSERT_EQ(M->UserLogin(Name().c_str(), Password().c_str(), nullptr), -1);
  EXPECT_TRUE(WaitUntil([&] { return M->GetLoginState() == lsUser; }));
}

TEST_F(MvUserTest, GuestLogin) {
  // A guest login sends the pre-login "4", then "5".
  ASSERT_EQ(M->GuestLogin(), -1);
  ASSERT_TRUE(WaitUntil([&] { return M->GetLoginState() == lsGuest; }));
  EXPECT_EQ(FServer.Sequence(), "4,5");
  EXPECT_EQ(FServer.Requests().at(1).Query.at("GUID"), ExpectedGuid());
  EXPECT_EQ(FServer.Requests().at(1).Query.at("upas"), FServer.Upas);
  EXPECT_EQ(int(M->Info().Uid), 1001);
  // Accepted again in state 2; a refusal by the server then drops to state 0.
  FServer.MachineGuid = "SOMEONE-ELSE";
  // A guest login is accepted again while the state is lsGuest.
  ASSERT_EQ(M->GuestLogin(), -1);
  EXPECT_TRUE(WaitUntil([&] { return M->GetLoginState() == lsNone; }));
  EXPECT_EQ(FServer.Sequence(), "4,5,4,5");
}

TEST_F(MvUserTest, GuestLoginRefusals) {
  SignIn();
  // A guest login is refused on the spot while an account is signed in.
  EXPECT_EQ(M->GuestLogin(), 0);  // signed in with an account
  EXPECT_EQ(FServer.Sequence(), "4,1");

  MvUserModule vm(FServer.BaseUrl(), kSuffix);
  ASSERT_TRUE(vm.Loaded());
  // A virtual machine is refused even though its identifier can be computed.
  vm.SetMachine(SerialField(), true);
  EXPECT_EQ(vm.GuestLogin(), 0);
  EXPECT_EQ(vm.Guid(), ExpectedGuid());  // refused for the machine's kind, not for want of an identifier

  MvUserModule noDisk(FServer.BaseUrl(), kSuffix);
  ASSERT_TRUE(noDisk.Loaded());
  // Without a serial the identifier is empty, and the guest login is refused.
  noDisk.SetMachine("", false);
  EXPECT_EQ(noDisk.GuestLogin(), 0);
  EXPECT_EQ(noDisk.Guid(), "");
  EXPECT_EQ(FServer.Sequence(), "4,1");  // nothing sent by either
}

TEST_F(MvUserTest, LoginWithoutDiskSerialSendsEmptyGuid) {
  // An account login still proceeds without a serial; only the GUID it sends is empty.
  M->SetMachine("", false);
  ASSERT_EQ(M->UserLogin(Name().c_str(), Password().c_str(), &OnLoginComplete), -1);
  ASSERT_TRUE(WaitForCompletions(1));
  EXPECT_EQ(M->GetLoginState(), lsUser);
  EXPECT_EQ(FServer.Requests().at(1).Query.at("GUID"), "");
}

TEST_F(MvUserTest, Logout) {
  SignIn();
  // Only an object whose result is truthy (1, below) ends the session; false, an empty reply, an
  // array, or HTTP 500 all return 0 and keep state 3.
  FServer.SetHandler("2", [](const TReceivedRequest&, httplib::Response& res) {
    res.set_content(R"({"result":false})", "text/html");
  });
  EXPECT_EQ(M->UserLogout(), 0);
  EXPECT_EQ(M->GetLoginState(), lsUser);
  FServer.SetHandler("2", [](const TReceivedRequest&, httplib::Response& res) { res.set_content("", "text/html"); });
  EXPECT_EQ(M->UserLogout(), 0);
  FServer.SetHandler("2", [](const TReceivedRequest&, httplib::Response& res) { res.set_content("[true]", "text/html"); });
  EXPECT_EQ(M->UserLogout(), 0);
  FServer.SetHandler("2", [](const TReceivedRequest&, httplib::Response& res) { res.status = 500; });
  EXPECT_EQ(M->UserLogout(), 0);
  EXPECT_EQ(M->GetLoginState(), lsUser);
  FServer.SetHandler("2", [](const TReceivedRequest&, httplib::Response& res) {
    res.set_content(R"({"result":1})", "text/html");
  });
  EXPECT_EQ(M->UserLogout(), -1);
  EXPECT_EQ(M->GetLoginState(), lsNone);
  // Logout clears only the state, so the figures stay.
  EXPECT_EQ(int(M->Info().Uid), 1001);  // only the state is cleared
  // All five logout attempts go to the same target.
  EXPECT_EQ(FServer.Requests().back().Target, "/post.asp?a=2");
}

TEST_F(MvUserTest, RefreshOnlyWhenSignedInAndKeepsAbsentFigures) {
  // In state 0 the refresh sends nothing.
  M->GetUserData();
  EXPECT_EQ(FServer.Count("8"), 0);  // state 0: nothing sent
  SignIn();
  FServer.SetHandler("8", [](const TReceivedRequest&, httplib::Response& res) {
    // The reply carries only NextExp, so Points keeps its value of 250 from the login.
    res.set_content(R"({"result":true,"NextExp":401})", "text/html");
  });
  M->GetUserData();
  ASSERT_EQ(FServer.Count("8"), 1);
  // The uid and skey come from the login reply.
  EXPECT_EQ(FServer.Requests().back().Body, "uid=1001&skey=sk42");
  EXPECT_EQ(int(M->Info().Points), 250);
  EXPECT_EQ(int(M->Info().NextExp), 401);
  // A refused refresh only sets the reason.
  FServer.SetHandler("8", [](const TReceivedRequest&, httplib::Response& res) {
    // A refused refresh sets the reason but keeps the state and the figures.
    res.set_content(R"({"result":false,"reason":"expired"})", "text/html");
  });
  M->GetUserData();
  EXPECT_EQ(M->GetLoginState(), lsUser);
  EXPECT_EQ(M->LastErrorReason(), "expired");
  EXPECT_EQ(int(M->Info().NextExp), 401);
}

TEST_F(MvUserTest, RefreshReadsLooseMemberTypes) {
  SignIn();
  FServer.SetHandler("8", [](const TReceivedRequest&, httplib::Response& res) {
    // The string "260" is read as a number; 258 is 256 + 2, so an 8-bit UserClass keeps 2.
    res.set_content(R"({"result":true,"Points":"260","UserClass":258})", "text/html");
  });
  M->GetUserData();
  EXPECT_EQ(int(M->Info().Points), 260);
  EXPECT_EQ(int(M->Info().UserClass), 2);  // low 8 bits
}

}  // namespace
}  // namespace mvgb::test
