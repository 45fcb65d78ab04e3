// The report exports of a real libMvUser.so: what the fake server decrypts, and the report sets.
#include <sys/wait.h>

#include <algorithm>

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
};

TEST_F(MvUserReportTest, NothingIsSentBeforeAnAccountId) {
  auto game = StartGame(0, 0);
  ASSERT_TRUE(game);
  const std::set<int> before = Threads();
  M->R_DownloadFail(5, 1);
  M->R_InstallFail(6, u"a.zip", 1);
  M->R_InstallSuccess(7, u"a.zip", 1, 1);
  M->R_GameStart(8, game->Pid());
  ASSERT_TRUE(WaitForWorkers(before));  // a worker started by mistake has sent by then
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

// The report key is the account's server key followed by the key suffix, of which DES uses the
// first 8 bytes: "sk42" + "zxcvbnml" -> "sk42zxcv". The reports travel DES-encrypted block by block
// (ECB), so a file name of fifteen 'A's holds one whole block "AAAAAAAA" wherever it lands in the
// report, and that block's cipher text is known. It was computed apart from this code base with
//   printf AAAAAAAA | openssl enc -des-ecb -K $(printf sk42zxcv | xxd -p) -nopad
//       -provider legacy -provider default | xxd -p -u     (one line)
// (the same command reproduces the published vector 0101010101010101 / 8000000000000000 ->
// 95F8A5E5DD31D900).
TEST_F(MvUserReportTest, ReportsAreEncryptedUnderTheServerKeyAndTheSuffix) {
  ASSERT_EQ(FServer.ServerKey, "sk42");
  ASSERT_EQ(std::string(kSuffix), "zxcvbnml");
  SignIn();
  M->R_InstallFail(31, u"AAAAAAAAAAAAAAA.zip", 1);
  ASSERT_TRUE(FServer.WaitForCount("6", 1));
  const std::string data = FServer.Requests().back().Form.at("data");
  ASSERT_EQ(data.size() % 16, 0u) << data;
  std::vector<std::string> blocks;
  for (size_t at = 0; at < data.size(); at += 16) blocks.push_back(data.substr(at, 16));
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), "BC833A68538EDA51"), blocks.end()) << data;
}

TEST_F(MvUserReportTest, ReportSetRules) {
  SignIn();
  const std::set<int> before = Threads();
  M->R_DownloadFail(5, 1);
  M->R_DownloadFail(0, 1);
  M->R_InstallFail(6, u"a.zip", 1);
  M->R_InstallFail(0, u"zero.zip", 1);  // never sent
  M->R_InstallSuccess(0, u"zero.zip", 1, 1);  // never sent
  M->R_InstallSuccess(7, u"b.zip", 1, 1);
  ASSERT_TRUE(WaitForWorkers(before));  // every SoftID has been recorded by then
  EXPECT_EQ(FServer.Count("6"), 4);
  // Once reported, failures of the same SoftID are not sent again; successes are.
  M->R_DownloadFail(5, 2);
  M->R_DownloadFail(0, 2);
  M->R_InstallFail(6, u"a.zip", 2);
  M->R_InstallSuccess(7, u"b.zip", 1, 1);
  ASSERT_TRUE(WaitForWorkers(before));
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
  const std::set<int> before = Threads();
  M->R_DownloadFail(9, 1);
  ASSERT_TRUE(WaitForWorkers(before));
  EXPECT_EQ(FServer.Count("6"), 1);
  M->R_DownloadFail(9, 1);
  M->R_InstallSuccess(1, u"x", 1, 1);  // a later report that is sent
  ASSERT_TRUE(WaitForWorkers(before));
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
  const std::set<int> before = Threads();
  M->R_GameStart(23, game->Pid());
  M->R_GameStart(0, game->Pid());  // never sent
  M->R_GameStart(23, 0);           // never sent
  ASSERT_TRUE(WaitForWorkers(before));  // the worker ended after the first report
  EXPECT_EQ(game->Wait(), 0);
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
