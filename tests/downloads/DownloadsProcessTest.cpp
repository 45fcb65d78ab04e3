// The download manager in the real box program: five downloads of a box that is killed with
// SIGKILL come back stopped in the next box and finish byte-exact; a link handed to a second
// start and a page request sent through the core module both download in the running box; an
// installation running when the box is closed is finished and recorded before the box ends.
#include <gtest/gtest.h>

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <QProcess>
#include <QtTest>

#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "broker/BrokerClient.h"
#include "contracts/ModuleExports.h"
#include "options/ConfigClient.h"
#include "platform/BStr.h"
#include "downloads/DownloadItem.h"
#include "downloads/DownloadsPart.h"
#include "platform/Library.h"
#include "platform/WindowMessages.h"
#include "shell/BoxMessages.h"
#include "shell/tabs/GameWindowOps.h"
#include "text/Utf.h"

namespace mvgb {
namespace {

using box::TDownloadItem;

std::string Bytes(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 13 % 241);
  return data;
}

std::string Package(const std::string& name) { return test::ReadFile(test::DownloadsFolder() + name); }

/// The box program of the program folder copy, started with `args`.
class TBox {
 public:
  /// `readErrors`: the error output is read by the test (WaitForErrorText), else passed through.
  explicit TBox(const QStringList& args = {}, bool readErrors = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value("DISPLAY").isEmpty()) env.insert("QT_QPA_PLATFORM", "offscreen");
    FProcess.setProcessEnvironment(env);
    if (!readErrors) FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QString::fromStdString(test::ProgramCopy() + "MvGameBox"), args);
  }
  ~TBox() { Kill(); }
  void Kill() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();  // SIGKILL: no chance to store anything
    FProcess.waitForFinished(10000);
  }
  std::optional<os::WindowHandle> WaitForWindow() {
    std::optional<os::WindowHandle> window;
    test::WaitUntil([&] { return (window = os::FindWindow(box::kMainFormClass, box::kApplicationTitle)).has_value(); },
                    30000);
    return window;
  }
  /// Waits until the box has written `text` on its error output or has ended; true for the text.
  bool WaitForErrorText(const QString& text) {
    test::WaitUntil([&] {
      FErrors += FProcess.readAllStandardError();
      return FErrors.contains(text.toUtf8()) || FProcess.state() == QProcess::NotRunning;
    }, 30000);
    return FErrors.contains(text.toUtf8());
  }
  void Terminate() { FProcess.terminate(); }
  /// Waits for the box to end by itself; true when it ended with 0.
  bool WaitForEnd() { return FProcess.waitForFinished(60000) && FProcess.exitCode() == 0; }
  bool Close() {
    const auto window = os::FindWindow(box::kMainFormClass, box::kApplicationTitle);
    if (!window || !os::PostMessage(*window, os::WM_CLOSE, 0, 0)) return false;
    return FProcess.waitForFinished(30000) && FProcess.exitCode() == 0;
  }
 private:
  QProcess FProcess;
  QByteArray FErrors;
};

class DownloadsInTheBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::PrepareDownloadsWorld(); }
  void SetUp() override { ASSERT_FALSE(HasFatalFailure()); }
  test::TTestHttpServer Server;
};

TEST_F(DownloadsInTheBox, FiveDownloadsOfAKilledBoxFinishByteExactInTheNextBox) {
  std::vector<std::string> data;
  std::string seed = "[Games]\n";
  for (int i = 0; i < 5; ++i) {
    data.push_back(Bytes(3 << 20, static_cast<char>('a' + i)));
    const std::string path = "/k" + std::to_string(i) + ".bin";
    Server.Serve(path, {.Data = data.back(), .ETag = "\"k" + std::to_string(i) + "\"", .BytesPerSecond = 200 << 10});
    seed += "g" + std::to_string(i) + "=" + test::BoxLink(100 + i, "k", Server.Url(path)).toStdString() + "\n";
  }
  test::WriteFile(test::ProgramCopy() + "Init.ini", seed);
  {
    TBox box;
    ASSERT_TRUE(box.WaitForWindow());
    // Running: every record knows its file and size, and every partial file has bytes.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          const text::Json records = broker::QueryTable("Download");
          int ready = 0;
          for (const text::Json& r : records)
            ready += !text::JsonString(r, "fileName").empty() && text::JsonInt(r, "fileSize") > 0;
          return ready == 5 && Server.BytesSent() > 5 * 300000;
        },
        60000));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(test::ProgramCopy() + "Init.ini")));
    box.Kill();
  }
  for (int i = 0; i < 5; ++i) EXPECT_NE(Package("k" + std::to_string(i) + ".bin"), data[static_cast<size_t>(i)]);

  auto form = test::OpenBox();
  ASSERT_TRUE(form);
  const auto rows = test::Downloads(*form).DownloadRows();
  ASSERT_EQ(rows.size(), 5u);
  for (TDownloadItem* row : rows) {
    EXPECT_EQ(row->State, 10);
    row->DownloadClick();
  }
  ASSERT_TRUE(test::WaitUntil([&] { return test::Downloads(*form).DownloadedRows().size() == 5; }, 90000));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Package("k" + std::to_string(i) + ".bin"), data[static_cast<size_t>(i)]) << i;
  // Resumed, not fetched again: far less than twice the bytes went out.
  EXPECT_LT(Server.BytesSent(), static_cast<int64_t>(5 * (3 << 20) * 3 / 2));
  form.reset();
  for (const char* table : {"Download", "Downloaded"})
    for (const text::Json& r : broker::QueryTable(table)) broker::DeleteItem(table, text::JsonInt(r, "id"));
}

TEST_F(DownloadsInTheBox, ALinkOfASecondStartAndAPageRequestDownloadInTheRunningBox) {
  const std::string second = Bytes(200000, 's'), page = Bytes(300000, 'p');
  Server.Serve("/second.bin", {.Data = second, .ETag = "\"s\""});
  Server.Serve("/page.bin", {.Data = page, .ETag = "\"p\""});
  TBox box;
  ASSERT_TRUE(box.WaitForWindow());

  QProcess again;
  again.start(QString::fromStdString(test::ProgramCopy() + "MvGameBox"),
              {test::BoxLink(201, "second", Server.Url("/second.bin"))});
  ASSERT_TRUE(again.waitForFinished(30000));
  EXPECT_EQ(again.exitCode(), 0);
  EXPECT_TRUE(test::WaitUntil([&] { return Package("second.bin") == second; }, 60000));

  // The request a page's callApi("Download", ...) makes, through the core module.
  os::Library core(test::ProgramCopy() + "libMvCore.so");
  const auto callApi = core.Function<CallApiFn>("CallApi");
  const auto freeString = core.Function<FreeStringFn>("FreeString");
  ASSERT_TRUE(callApi && freeString);
  const std::string request = R"({"url":")" + test::BoxLink(202, "page", Server.Url("/page.bin")).toStdString() + R"("})";
  char16_t* reply = callApi(u"Download", text::Utf8ToUtf16(request).c_str());
  ASSERT_NE(reply, nullptr);
  const std::string replyText = text::Utf16ToUtf8({reply, text::Utf16Length(reply)});
  freeString(reply);
  EXPECT_EQ(text::ParseJson(replyText).value_or(text::Json())["result"], true) << replyText;
  EXPECT_TRUE(test::WaitUntil([&] { return Package("page.bin") == page; }, 60000));

  EXPECT_TRUE(test::WaitUntil([&] { return broker::QueryTable("Downloaded").size() == 2; }));
  EXPECT_TRUE(box.Close());
  for (const char* table : {"Download", "Downloaded"})
    for (const text::Json& r : broker::QueryTable(table)) broker::DeleteItem(table, text::JsonInt(r, "id"));
}

// The box's end while a setup program runs: the box waits, says so in a notice, and records the
// game once the setup program ends; or the user ends it at once through the notice or by another
// request to end (a setup program that never ends must not keep the box for good).
TEST_F(DownloadsInTheBox, AnInstallationRunningWhenTheBoxClosesIsFinishedFirstUnlessTheUserEndsAtOnce) {
  enum TEnd { Waits, NoticeClosed, AskedAgain };
  for (const TEnd end : {Waits, NoticeClosed, AskedAgain}) {
    SCOPED_TRACE(end == Waits ? "the box waits" : end == NoticeClosed ? "the notice is closed" : "asked to end again");
    if (end == NoticeClosed && qEnvironmentVariableIsEmpty("DISPLAY")) continue;  // the notice needs a display
    const bool userEndsAtOnce = end != Waits;
    const std::string games = test::NewTempDir("games") + "/";
    BStrHolder gamesPath(BStrFromUtf8(games));
    ASSERT_EQ(box::GetConfig()->SetGamesPath(gamesPath.Get()), 0);
    ASSERT_EQ(box::GetConfig()->SetAutoInstall(true), 0);
    ASSERT_EQ(box::GetConfig()->SetInstalledTip(false), 0);
    // A setup program that says when it runs, then waits for the test before it writes the game.
    const std::string control = test::NewTempDir("setup") + "/";
    ASSERT_EQ(mkfifo((control + "go").c_str(), 0600), 0);
    const std::string setup = "#!/bin/sh\n"
                              "for arg; do case \"$arg\" in /D=*) target=\"${arg#/D=}\" ;; esac; done\n"
                              ": > '" + control + "started'\n"
                              "read answer < '" + control + "go'\n"
                              "mkdir -p \"$target/bin\" || exit 3\n"
                              "printf '[setup]\\r\\nSoftId=701\\r\\nAppTitle=Late\\r\\nAppName=bin\\\\game.exe\\r\\n' > \"$target/RunGame.ini\"\n"
                              "echo game > \"$target/bin/game.exe\"\n";
    Server.Serve("/LateSetup.exe", {.Data = setup, .ETag = "\"late\""});
    test::WriteFile(test::ProgramCopy() + "Init.ini",
                    "[Games]\ng=" + test::BoxLink(701, "LateSetup", Server.Url("/LateSetup.exe")).toStdString() + "\n");

    TBox box({}, true);
    ASSERT_TRUE(box.WaitForWindow());
    ASSERT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(control + "started"); }, 60000))
        << "the setup program did not start";
    const auto window = os::FindWindow(box::kMainFormClass, box::kApplicationTitle);
    ASSERT_TRUE(window && os::PostMessage(*window, os::WM_CLOSE, 0, 0));
    // The box's loop ends; it says that it waits (a box that ended at the close has no
    // installation left to record).
    EXPECT_TRUE(box.WaitForErrorText("waiting for 1 installation(s) to finish"));
    if (end == AskedAgain) {
      box.Terminate();  // SIGTERM, as a session or a terminal asks
      EXPECT_TRUE(box.WaitForEnd());
    } else if (end == NoticeClosed) {
      // The notice is the one window of the box on the screen: closing it ends the box now.
      QString notice;
      ASSERT_TRUE(test::WaitUntil([&] {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", QStringLiteral("^米沃游戏盒$")});
        notice = search.waitForFinished(5000) ? QString::fromUtf8(search.readAllStandardOutput()).trimmed() : QString();
        return !notice.isEmpty() && !notice.contains('\n');
      })) << "no notice on the screen";
      box::RequestWindowClose(notice.toULongLong());
      EXPECT_TRUE(box.WaitForEnd());
    }
    // The setup program is released now (without a reader left the write is refused at once).
    const int go = open((control + "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(go, 0) << "the setup program no longer runs";
    EXPECT_EQ(write(go, "now\n", 4), 4);
    close(go);
    if (userEndsAtOnce) {
      EXPECT_TRUE(test::WaitUntil([&] { return test::ReadFile(games + "LateSetup/bin/game.exe") == "game\n"; }))
          << "the setup program, left on its own, still finishes its work";
    } else {
      EXPECT_TRUE(box.WaitForEnd());
      EXPECT_EQ(test::ReadFile(games + "LateSetup/bin/game.exe"), "game\n");
      bool recorded = false;
      for (const text::Json& r : broker::QueryTable("ExeGame")) recorded |= text::JsonInt(r, "id") == 701;
      EXPECT_TRUE(recorded) << "the finished installation has no game record";
    }
    ASSERT_EQ(box::GetConfig()->SetAutoInstall(false), 0);
    for (const char* table : {"Download", "Downloaded", "ExeGame"})
      for (const text::Json& r : broker::QueryTable(table)) broker::DeleteItem(table, text::JsonInt(r, "id"));
  }
}

}  // namespace
}  // namespace mvgb
