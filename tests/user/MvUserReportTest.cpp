// The report exports of a real libMvUser.so: what the fake server decrypts, and the report sets.
#include <sys/wait.h>

#include "MvUserFixture.h"
#include "TestSupport.h"
#include "platform/Process.h"

namespace mvgb::test {
namespace {

class MvUserReportTest : public MvUserTest {
 protected:
  std::vector<text::Json> Reports(const std::string& a) {
    std::vector<text::Json> out;
    for (const auto& r : FServer.Requests())
      if (r.A == a) out.push_back(r.Report.value_or(text::Json()));
    return out;
  }
  std::optional<os::Process> StartGame(int delayMs, int exitCode) {
    return os::Process::Spawn(
        {TestProgramDir() + "user_exit_child", std::to_string(delayMs), std::to_string(exitCode)});
  }
  // Gives a reporting worker time to record its SoftID after the server has answered.
  static void LetWorkersFinish() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }
};

TEST_F(MvUserReportTest, NothingIsSentBeforeAnAccountId) {
  auto game = StartGame(0, 0);
  ASSERT_TRUE(game);
  M->R_DownloadFail(5, 1);
  M->R_InstallFail(6, u"a.zip", 1);
  M->R_InstallSuccess(7, u"a.zip", 1, 1);
  M->R_GameStart(8, game->Pid());
  LetWorkersFinish();
  EXPECT_EQ(FServer.Sequence(), "");
  // Nothing was added to the sets either: after sign-in the same SoftIDs are reported.
  SignIn();
  M->R_DownloadFail(5, 1);
  M->R_InstallFail(6, u"a.zip", 1);
  ASSERT_TRUE(FServer.WaitForCount("6", 2));
  game->Wait();
}

TEST_F(MvUserReportTest, ReportBodiesDecryptToTheirJson) {
  SignIn();  // the login reply's "sdate" starts the server clock
  const int64_t sdate = FServer.SDate + 5;
  M->R_DownloadFail(0, -12);
  M->R_InstallFail(12, u"游戏.zip", 1234);
  M->R_InstallSuccess(13, u"done.7z", 5000000000, 42);
  ASSERT_TRUE(FServer.WaitForCount("6", 3));
  std::map<int64_t, TReceivedRequest> byType;
  for (const auto& r : FServer.Requests())
    if (r.A == "6") {
      ASSERT_TRUE(r.Report) << r.ReportText;
      byType[(*r.Report)["Type"].get<int64_t>()] = r;
      EXPECT_EQ(r.Form.at("uid"), "1001");
      EXPECT_EQ(r.Form.at("skey"), "sk42");
      for (const char c : r.ReportText) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
      const int64_t when = (*r.Report)["DateTime"].get<int64_t>();
      EXPECT_GE(when, sdate);
      EXPECT_LT(when, sdate + 300);
    }
  ASSERT_EQ(byType.size(), 3u);
  const text::Json& fail = *byType[1].Report;
  EXPECT_EQ(fail.size(), 4u);
  EXPECT_EQ(fail["SoftID"], 0);
  EXPECT_EQ(fail["ErrorCode"], -12);
  const text::Json& install = *byType[2].Report;
  EXPECT_EQ(install.size(), 5u);
  EXPECT_EQ(install["SoftID"], 12);
  EXPECT_EQ(install["FileName"], "游戏.zip");
  EXPECT_NE(byType[2].ReportText.find(R"("FileName":"\u6e38\u620f.zip")"), std::string::npos)
      << byType[2].ReportText;
  EXPECT_EQ(install["Size"], 1234);
  const text::Json& success = *byType[0].Report;
  EXPECT_EQ(success.size(), 6u);
  EXPECT_EQ(success["FileName"], "done.7z");
  EXPECT_EQ(success["FileSize"], 5000000000);
  EXPECT_EQ(success["TotalSeconds"], 42);
}

TEST_F(MvUserReportTest, ReportSetRules) {
  SignIn();
  M->R_DownloadFail(5, 1);
  M->R_DownloadFail(0, 1);
  M->R_InstallFail(6, u"a.zip", 1);
  M->R_InstallFail(0, u"zero.zip", 1);  // never sent
  M->R_InstallSuccess(0, u"zero.zip", 1, 1);  // never sent
  M->R_InstallSuccess(7, u"b.zip", 1, 1);
  ASSERT_TRUE(FServer.WaitForCount("6", 4));
  LetWorkersFinish();
  // Once reported, failures of the same SoftID are not sent again; successes are.
  M->R_DownloadFail(5, 2);
  M->R_DownloadFail(0, 2);
  M->R_InstallFail(6, u"a.zip", 2);
  M->R_InstallSuccess(7, u"b.zip", 1, 1);
  ASSERT_TRUE(FServer.WaitForCount("6", 5));
  LetWorkersFinish();
  int downloadFails = 0, installFails = 0, successes = 0;
  for (const auto& report : Reports("6")) {
    const int type = report["Type"].get<int>();
    if (type != 1) {
      EXPECT_NE(report["SoftID"], 0);
    }
    downloadFails += type == 1;
    installFails += type == 2;
    successes += type == 0;
    if (type == 2) {
      EXPECT_EQ(report["SoftID"], 6);
    }
  }
  EXPECT_EQ(downloadFails, 2);
  EXPECT_EQ(installFails, 1);
  EXPECT_EQ(successes, 2);
}

TEST_F(MvUserReportTest, FailedReportStillCountsAsReported) {
  SignIn();
  FServer.SetHandler("6", [](const TReceivedRequest&, httplib::Response& res) { res.status = 500; });
  M->R_DownloadFail(9, 1);
  ASSERT_TRUE(FServer.WaitForCount("6", 1));
  LetWorkersFinish();
  M->R_DownloadFail(9, 1);
  M->R_InstallSuccess(1, u"x", 1, 1);  // a later report to wait for
  ASSERT_TRUE(FServer.WaitForCount("6", 2));
  LetWorkersFinish();
  EXPECT_EQ(FServer.Count("6"), 2);
}

TEST_F(MvUserReportTest, GameStartReportsStartAndRealExitCode) {
  SignIn();
  auto game = StartGame(400, 7);
  ASSERT_TRUE(game);
  M->R_GameStart(21, game->Pid());
  ASSERT_TRUE(FServer.WaitForCount("7", 2, 20000));
  const auto reports = Reports("7");
  EXPECT_EQ(reports[0], (text::Json{{"SoftID", 21}, {"DateTime", reports[0]["DateTime"]}, {"RowID", 0}}));
  EXPECT_EQ(reports[1]["SoftID"], 21);
  EXPECT_EQ(reports[1]["RowID"], 77);  // the server's "RowId" for the first report
  EXPECT_EQ(reports[1]["ExitCode"], 7);
  EXPECT_GE(reports[1]["DateTime"].get<int64_t>(), reports[0]["DateTime"].get<int64_t>());
  // The process was not taken from its owner: its exit code is still there to collect.
  EXPECT_EQ(game->Wait(), 7);
}

TEST_F(MvUserReportTest, GameThatAlreadyEndedIsReportedAtOnce) {
  SignIn();
  auto game = StartGame(0, 3);
  ASSERT_TRUE(game);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(game->Pid()), &info, WEXITED | WNOWAIT), 0);
  M->R_GameStart(22, game->Pid());
  ASSERT_TRUE(FServer.WaitForCount("7", 2));
  EXPECT_EQ(Reports("7")[1]["ExitCode"], 3);
  EXPECT_EQ(game->Wait(), 3);
}

TEST_F(MvUserReportTest, GameReportStopsWhenTheFirstReplyIsNotJson) {
  SignIn();
  FServer.SetHandler("7", [](const TReceivedRequest&, httplib::Response& res) { res.set_content("", "text/html"); });
  auto game = StartGame(0, 0);
  ASSERT_TRUE(game);
  M->R_GameStart(23, game->Pid());
  M->R_GameStart(0, game->Pid());  // never sent
  M->R_GameStart(23, 0);           // never sent
  ASSERT_TRUE(FServer.WaitForCount("7", 1));
  EXPECT_EQ(game->Wait(), 0);
  LetWorkersFinish();
  EXPECT_EQ(FServer.Count("7"), 1);
}

TEST_F(MvUserReportTest, FailedFirstGameReportSendsRowIdZero) {
  SignIn();
  FServer.SetHandler("7", [](const TReceivedRequest&, httplib::Response& res) { res.status = 404; });
  auto game = StartGame(0, 1);
  ASSERT_TRUE(game);
  M->R_GameStart(24, game->Pid());
  ASSERT_TRUE(FServer.WaitForCount("7", 2));
  EXPECT_EQ(Reports("7")[1]["RowID"], 0);
  EXPECT_EQ(Reports("7")[1]["ExitCode"], 1);
  game->Wait();
}

}  // namespace
}  // namespace mvgb::test
