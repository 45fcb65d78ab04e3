// The download manager in a main window, on the real engines against a local HTTP server and
// the real broker and database: downloads complete into the finished list with their records,
// asking again follows the row's state, stop and continue resume from the partial file, a new
// box restores the rows stopped and continues them byte-exact, failures show their reasons, the
// summary counts what the rows do, and deleting asks only when the setting says so.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <set>

#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "broker/BrokerClient.h"
#include "downloads/DownloadItem.h"
#include "downloads/DownloadedItem.h"
#include "downloads/DownloadsPart.h"
#include "downloads/FormatSize.h"
#include "downloads/PathShape.h"
#include "downloads/SpeedModes.h"
#include "options/ConfigClient.h"
#include "shell/MessageBoxForm.h"

namespace mvgb {
namespace {

using box::TDownloadItem;
using box::TDownloadedItem;
using box::TDownloadsPart;

// Each byte is seed + (7·i mod 251), cut to a char, so the pattern repeats every 251 bytes and a
// different seed shifts every byte. For example, with seed 'a' (97) and i = 40: 280 mod 251 = 29,
// so the byte is 126. Files served with different seeds therefore never compare equal by accident.
std::string Bytes(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 7 % 251);
  return data;
}

// A file that cannot be opened reads as "<missing>" rather than as empty. A comparison with the
// expected bytes then fails with a visible marker instead of matching an empty expectation.
std::string FileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
}

// Returns the first record whose "id" equals `id`, or nullptr when there is none. The pointer
// points into `records`, so the caller must keep that array alive while it uses the result.
const text::Json* FindRecord(const text::Json& records, int64_t id) {
  for (const text::Json& r : records)
    if (text::JsonInt(r, "id") == id) return &r;
  return nullptr;
}
// Passing a temporary such as broker::QueryTable(...) directly picks this overload and fails to
// compile. That is why HasRecord and the tests first store the table in a named local.
const text::Json* FindRecord(text::Json&&, int64_t) = delete;  // the result would dangle

// Queries the table anew on each call, so the answer reflects the database at that moment,
// including changes made through posted messages since the last check.
bool HasRecord(const char* table, int64_t id) {
  const text::Json records = broker::QueryTable(table);
  return FindRecord(records, id) != nullptr;
}

// Each test gets its own TTestHttpServer (a member) and a freshly opened box. The order in SetUp
// matters: settings and emptied tables come first, then the box opens, so no rows left by an
// earlier test are restored into it.
class Downloads : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any test's SetUp.
  static void SetUpTestSuite() { test::PrepareDownloadsWorld(); }
  // Delete confirmation off keeps DeleteClick from opening a modal dialog.
  // DeleteAsksOnlyWhenConfirmationIsOn turns it on itself.
  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    box::GetConfig()->SetDeleteConfirm(false);
    box::GetConfig()->SetAutoInstall(false);  // the install hand-off has its own tests
    // Every test starts from empty lists.
    for (const char* table : {"Download", "Downloaded"})
      for (const text::Json& r : broker::QueryTable(table)) broker::DeleteItem(table, text::JsonInt(r, "id"));
    // Opened only after both tables are emptied, so its download and finished lists start empty.
    Form = test::OpenBox();
    ASSERT_TRUE(Form);
  }
  // Running tasks are stopped while their rows still exist, before the window is destroyed. Form
  // is declared after Server, so it is also destroyed before the server goes.
  void TearDown() override {
    if (Form) Part().StopAllDownloads();
    Form.reset();
  }
  TDownloadsPart& Part() { return test::Downloads(*Form); }
  // Null unless exactly one download row exists, so a test using it also checks that no extra row
  // appeared.
  TDownloadItem* OnlyRow() {
    const auto rows = Part().DownloadRows();
    return rows.size() == 1 ? rows[0] : nullptr;
  }
  /// Starts a download of `path` with `id` and returns its row.
  TDownloadItem* Start(int id, const std::string& path) {
    Form->DownloadFromUrl(test::BoxLink(id, QStringLiteral("游戏%1").arg(id), Server.Url(path)));
    for (TDownloadItem* row : Part().DownloadRows())
      if (row->Id == id) return row;
    return nullptr;
  }
  // Polls the finished list, not the download list, until a row with `id` appears, within
  // WaitUntil's default time limit.
  bool WaitFinished(int id) {
    return test::WaitUntil([&] {
      for (TDownloadedItem* row : Part().DownloadedRows())
        if (row->Id == id) return true;
      return false;
    });
  }
  test::TTestHttpServer Server;
  std::unique_ptr<box::TMainForm> Form;
};

TEST_F(Downloads, ACompletedDownloadMovesToTheFinishedListWithItsRecord) {
  const std::string data = Bytes(300000, 'a');
  Server.Serve("/pkg/game1.zip", {.Data = data, .ETag = "\"e1\""});
  TDownloadItem* row = Start(11, "/pkg/game1.zip");
  ASSERT_NE(row, nullptr);
  // The row's state is read immediately after Start, before the engine has had time to resolve
  // anything.
  EXPECT_EQ(row->State, 0);  // working while the address is resolved
  ASSERT_TRUE(WaitFinished(11));
  EXPECT_TRUE(Part().DownloadRows().empty());
  // The package name is the last segment of the address, placed in the downloads folder.
  const QString package = QString::fromStdString(test::DownloadsFolder()) + "game1.zip";
  EXPECT_EQ(FileText(package), data);

  const text::Json stored = broker::QueryTable("Downloaded");
  const text::Json* finished = FindRecord(stored, 11);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(text::JsonString(*finished, "fullFileName"), package.toStdString());
  EXPECT_EQ(text::JsonString(*finished, "name"), "游戏11");
  EXPECT_EQ(text::JsonInt(*finished, "fileSize"), static_cast<int64_t>(data.size()));
  // A finished download keeps only its Downloaded record; its Download record is removed.
  EXPECT_EQ(HasRecord("Download", 11), false);
  // The counts follow through the posted messages.
  EXPECT_TRUE(test::WaitUntil([&] { return Form->Text2->text() == QStringLiteral("下载完成(1)"); }));
  EXPECT_EQ(Form->Text1->text(), QStringLiteral("正在下载"));
  // The page request's rows: the finished row as state 11.
  const text::Json info = Part().DownloadInfoArray();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["id"], 11);
  EXPECT_EQ(info[0]["state"], 11);
}

TEST_F(Downloads, AnEndedTaskIsHandedOnWithoutWaitingForTheProgressTick) {
  Server.Serve("/pkg/quick.zip", {.Data = Bytes(300000, 'q'), .ETag = "\"q1\""});
  TDownloadItem* row = Start(17, "/pkg/quick.zip");
  ASSERT_NE(row, nullptr);
  ASSERT_FALSE(row->Timer1->isActive());  // polling starts once the address is resolved
  // The progress tick out of reach: only the task's end itself can move the row on.
  row->Timer1->setInterval(std::chrono::hours(1));
  // Only the task's own end can finish the row here, so this wait passing shows that the hand-off
  // does not depend on Timer1.
  ASSERT_TRUE(WaitFinished(17));
  EXPECT_TRUE(Part().DownloadRows().empty());
  EXPECT_FALSE(HasRecord("Download", 17));
  EXPECT_TRUE(HasRecord("Downloaded", 17));
}

TEST_F(Downloads, TwoPackagesOfOneNameKeepTheirOwnFiles) {
  const std::string first = Bytes(200000, '1'), second = Bytes(300000, '2');
  Server.Serve("/one/setup.zip", {.Data = first, .ETag = "\"1\""});
  Server.Serve("/two/setup.zip", {.Data = second, .ETag = "\"2\""});
  // The first package takes the plain name setup.zip, so the second one has to be numbered.
  ASSERT_TRUE(Start(91, "/one/setup.zip"));
  ASSERT_TRUE(WaitFinished(91));
  // A file of the next numbered name that no row owns is the user's own: it stays.
  test::WriteFile(test::DownloadsFolder() + "setup (1).zip", "mine");
  // Known the moment the task runs: the record holds the file name before any tick.
  TDownloadItem* row = Start(92, "/two/setup.zip");
  std::string storedName;
  // Connected after Start returns but before the task starts. The lambda reads the Download record
  // at the moment OnBeforeStart fires and writes into storedName by reference, which stays alive
  // until WaitFinished returns.
  QObject::connect(row, &TDownloadItem::OnBeforeStart, row, [&] {
    const text::Json records = broker::QueryTable("Download");
    if (const text::Json* r = FindRecord(records, 92)) storedName = text::JsonString(*r, "fileName");
  });
  ASSERT_TRUE(WaitFinished(92));
  // setup.zip belongs to row 91 and "setup (1).zip" is the user's file, so the next free numbered
  // name is "(2)".
  EXPECT_EQ(storedName, "setup (2).zip");
  const QString folder = QString::fromStdString(test::DownloadsFolder());
  EXPECT_EQ(FileText(folder + "setup.zip"), first);
  EXPECT_EQ(FileText(folder + "setup (1).zip"), "mine");
  EXPECT_EQ(FileText(folder + "setup (2).zip"), second);
  const auto finished = Part().DownloadedRows();
  ASSERT_EQ(finished.size(), 2u);
  // Finished rows are listed in the order they finished, so index 1 is row 92.
  EXPECT_EQ(finished[1]->FullFileName, folder + "setup (2).zip");
}

TEST_F(Downloads, AskingAgainFollowsTheRowsState) {
  Server.Serve("/slow.bin", {.Data = Bytes(4 << 20, 's'), .ETag = "\"s\"", .BytesPerSecond = 256 << 10});
  Server.Serve("/quick.bin", {.Data = Bytes(5000, 'q'), .ETag = "\"q\""});

  // Running: nothing happens (the same task goes on).
  TDownloadItem* running = Start(21, "/slow.bin");
  // TaskId stays 0 until the engine has a task, so the comparison below has a real task id to
  // check against.
  ASSERT_TRUE(test::WaitUntil([&] { return running->TaskId != 0; }));
  const int32_t task = running->TaskId;
  Form->DownloadFromUrl(test::BoxLink(21, "again", Server.Url("/slow.bin")));
  EXPECT_EQ(running->TaskId, task);
  EXPECT_EQ(Part().DownloadRows().size(), 1u);

  // Stopped: continued (a new task from the partial file).
  running->StopTask();
  // State 10 is the stopped state, the same one that restored rows show.
  ASSERT_TRUE(test::WaitForState(running, 10));
  Form->DownloadFromUrl(test::BoxLink(21, "again", Server.Url("/slow.bin")));
  EXPECT_NE(running->TaskId, task);
  EXPECT_TRUE(running->Timer1->isActive());
  // Stopped again so that this slow row does not keep drawing bandwidth while the rest of the test
  // runs.
  running->StopTask();

  // Finished: the finished row and its package go, and the download starts afresh.
  ASSERT_TRUE(Start(22, "/quick.bin"));
  ASSERT_TRUE(WaitFinished(22));
  const QString package = QString::fromStdString(test::DownloadsFolder()) + "quick.bin";
  ASSERT_TRUE(QFile::exists(package));
  // The finished row is removed before DownloadFromUrl returns, which the check that follows makes
  // without waiting.
  Form->DownloadFromUrl(test::BoxLink(22, "again", Server.Url("/quick.bin")));
  EXPECT_TRUE(Part().DownloadedRows().empty());
  ASSERT_TRUE(WaitFinished(22));
  EXPECT_EQ(Part().DownloadedRows().size(), 1u);

  // Without an id the address finds the row, without regard to case.
  Server.Serve("/noid.bin", {.Data = Bytes(4 << 20, 'n'), .ETag = "\"n\"", .BytesPerSecond = 256 << 10});
  TDownloadItem* noId = Start(0, "/noid.bin");
  ASSERT_NE(noId, nullptr);
  // Bytes must have arrived so that a partial file exists for the second request to continue.
  ASSERT_TRUE(test::WaitUntil([&] { return noId->RecvSize > 0; }));
  noId->StopTask();
  ASSERT_TRUE(test::WaitForState(noId, 10));
  QString upper = QString::fromStdString(Server.Url("/noid.bin"));
  // Only the scheme is upper-cased. If the row is still found and continued, the address
  // comparison ignores case.
  upper.replace("http://", "HTTP://");
  Form->DownloadFromUrl(test::BoxLink(0, "x", upper.toStdString()));
  // Still two rows: the upper-case address matched the stopped row instead of adding a new one.
  EXPECT_EQ(Part().DownloadRows().size(), 2u);  // the slow row and this one
  EXPECT_TRUE(noId->Timer1->isActive());

  // Not a box link: nothing.
  Form->DownloadFromUrl("http://example.invalid/x.zip");
  Form->DownloadFromUrl("mvgb://not base64 at all");
  // Neither address is a box link, so the row count does not change.
  EXPECT_EQ(Part().DownloadRows().size(), 2u);
}

TEST_F(Downloads, StopAndContinueResumeFromThePartialFile) {
  const std::string data = Bytes(3 << 20, 'r');
  Server.Serve("/resume.bin", {.Data = data, .ETag = "\"r\"", .BytesPerSecond = 512 << 10});
  TDownloadItem* row = Start(31, "/resume.bin");
  // At 512 KiB/s, 300000 bytes take roughly 0.6 s, which leaves most of the 3 MiB file to fetch
  // after the stop.
  ASSERT_TRUE(test::WaitUntil([&] { return row->RecvSize > 300000; }));
  row->StopTask();
  ASSERT_TRUE(test::WaitForState(row, 10));
  EXPECT_TRUE(row->Part<QPushButton>("StartBtn")->isVisibleTo(row));
  EXPECT_FALSE(row->Part<QPushButton>("StopBtn")->isVisibleTo(row));
  const int64_t before = Server.BytesSent();
  row->Part<QPushButton>("StartBtn")->click();  // continues: a partial file is there
  ASSERT_TRUE(WaitFinished(31));
  EXPECT_EQ(FileText(QString::fromStdString(test::DownloadsFolder()) + "resume.bin"), data);
  // `before` is read after the stop. Fewer new bytes than the whole file means the transfer
  // resumed from the partial file.
  EXPECT_LT(Server.BytesSent() - before, static_cast<int64_t>(data.size()));  // not from the start
  bool ranged = false;
  // At least one request of this path carried a Range header, so the resume went through a range
  // request.
  for (const auto& r : Server.Requests()) ranged |= r.Path == "/resume.bin" && !r.Range.empty();
  EXPECT_TRUE(ranged);
}

TEST_F(Downloads, ANewBoxShowsTheRowsStoppedAndContinuesThemByteExact) {
  const std::string a = Bytes(2 << 20, 'A'), b = Bytes(2 << 20, 'B');
  Server.Serve("/a.bin", {.Data = a, .ETag = "\"a\"", .BytesPerSecond = 256 << 10});
  Server.Serve("/b.bin", {.Data = b, .ETag = "\"b\"", .BytesPerSecond = 256 << 10});
  TDownloadItem* first = Start(41, "/a.bin");
  TDownloadItem* second = Start(42, "/b.bin");
  ASSERT_TRUE(test::WaitUntil([&] { return first->RecvSize > 100000 && second->RecvSize > 100000; }));
  Part().StopAllDownloads();
  ASSERT_TRUE(test::WaitForState(first, 10));
  ASSERT_TRUE(test::WaitForState(second, 10));
  // Destroying the box leaves the stopped rows' records and partial files in place, and the next
  // box restores from them.
  Form.reset();

  Form = test::OpenBox();
  ASSERT_TRUE(Form);
  const auto rows = Part().DownloadRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Id, 41);  // in stored order
  EXPECT_EQ(rows[1]->Id, 42);
  for (TDownloadItem* row : rows) {
    EXPECT_EQ(row->State, 10);
    EXPECT_EQ(row->FileName, row->Id == 41 ? "a.bin" : "b.bin");
    // The size comes from the stored record, since no task has run yet in the new box.
    EXPECT_GT(row->FileSize, 0);
    EXPECT_TRUE(row->Part<QPushButton>("StartBtn")->isVisibleTo(row));
  }
  EXPECT_TRUE(test::WaitUntil([&] { return Form->TxtDownloadInfo->text() == QStringLiteral("2 个下载任务暂停中"); }));
  // DownloadClick continues each restored row from its partial file.
  for (TDownloadItem* row : rows) row->DownloadClick();
  ASSERT_TRUE(WaitFinished(41));
  ASSERT_TRUE(WaitFinished(42));
  EXPECT_EQ(FileText(QString::fromStdString(test::DownloadsFolder()) + "a.bin"), a);
  EXPECT_EQ(FileText(QString::fromStdString(test::DownloadsFolder()) + "b.bin"), b);
}

TEST_F(Downloads, DownloadsWithoutAnIdKeepARecordEach) {
  const std::string x = Bytes(2 << 20, 'x'), y = Bytes(2 << 20, 'y');
  Server.Serve("/nx.bin", {.Data = x, .ETag = "\"x\"", .BytesPerSecond = 256 << 10});
  Server.Serve("/ny.bin", {.Data = y, .ETag = "\"y\"", .BytesPerSecond = 256 << 10});
  Form->DownloadFromUrl(test::BoxLink(0, QStringLiteral("无编号一"), Server.Url("/nx.bin")));
  Form->DownloadFromUrl(test::BoxLink(0, QStringLiteral("无编号二"), Server.Url("/ny.bin")));
  auto rows = Part().DownloadRows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(test::WaitUntil([&] { return rows[0]->RecvSize > 100000 && rows[1]->RecvSize > 100000; }));
  Part().StopAllDownloads();
  ASSERT_TRUE(test::WaitForState(rows[0], 10));
  ASSERT_TRUE(test::WaitForState(rows[1], 10));
  // The stored records are compared as sets of addresses because rows without an id cannot be told
  // apart by id, and order does not matter.
  auto storedUrls = [](const char* table) {
    std::set<std::string> urls;
    for (const text::Json& r : broker::QueryTable(table)) urls.insert(text::JsonString(r, "url"));
    return urls;
  };
  const std::set<std::string> both = {Server.Url("/nx.bin"), Server.Url("/ny.bin")};
  EXPECT_EQ(broker::QueryTable("Download").size(), 2u);
  EXPECT_EQ(storedUrls("Download"), both);

  // A new box restores both, still without an id, and continues them byte-exact.
  Form.reset();
  Form = test::OpenBox();
  ASSERT_TRUE(Form);
  rows = Part().DownloadRows();
  ASSERT_EQ(rows.size(), 2u);
  std::set<QString> names;
  for (TDownloadItem* row : rows) {
    EXPECT_EQ(row->Id, 0);
    EXPECT_EQ(row->State, 10);
    names.insert(row->Name);
  }
  EXPECT_EQ(names, (std::set<QString>{QStringLiteral("无编号一"), QStringLiteral("无编号二")}));
  for (const text::Json& r : Part().DownloadInfoArray()) EXPECT_EQ(r["id"], 0);  // pages see no id
  for (TDownloadItem* row : rows) row->DownloadClick();
  // The longer limit covers two 2 MiB files throttled to 256 KiB/s each.
  ASSERT_TRUE(test::WaitUntil([&] { return Part().DownloadedRows().size() == 2; }, 60000));
  const QString folder = QString::fromStdString(test::DownloadsFolder());
  EXPECT_EQ(FileText(folder + "nx.bin"), x);
  EXPECT_EQ(FileText(folder + "ny.bin"), y);
  EXPECT_TRUE(broker::QueryTable("Download").empty());
  EXPECT_EQ(storedUrls("Downloaded"), both);

  // Both finished rows come back; deleting one leaves the other's record.
  Form.reset();
  Form = test::OpenBox();
  ASSERT_TRUE(Form);
  const auto finished = Part().DownloadedRows();
  ASSERT_EQ(finished.size(), 2u);
  // Both finished rows have id 0. The record that remains after deleting finished[0] must be the
  // other row's, so deletion picks the record by more than its id.
  const std::string kept = finished[1]->Url.toStdString();
  Part().DeleteDownloaded(finished[0]);
  EXPECT_EQ(storedUrls("Downloaded"), std::set<std::string>{kept});
}

TEST_F(Downloads, AnHttpsPackageDownloadsByteExactFromATrustedServerOnly) {
  const std::string dir = test::NewTempDir("tls");
  const std::string cert = dir + "/cert.pem";
  ASSERT_TRUE(test::MakeLoopbackCertificate(cert, dir + "/key.pem")) << "the openssl program made no certificate";
  test::TTestHttpServer secure(cert, dir + "/key.pem");
  const std::string data = Bytes(3 << 20, 't');
  secure.Serve("/pkg/secure.zip", {.Data = data, .ETag = "\"t\""});
  ASSERT_EQ(secure.Url("/").rfind("https://", 0), 0u);

  // A certificate nobody vouches for is refused: the address does not resolve.
  Form->DownloadFromUrl(test::BoxLink(96, "untrusted", secure.Url("/pkg/secure.zip")));
  TDownloadItem* refused = OnlyRow();
  ASSERT_NE(refused, nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return refused->State == 12 && refused->ErrorCode != 0; }));
  EXPECT_EQ(refused->ErrorCode, 20000);
  // The refused row is removed, so only the trusted download is in the lists from here on.
  Part().DeleteDownload(refused);

  // The test's own authority, trusted by this process only while the test runs.
  ASSERT_EQ(setenv("CURL_CA_BUNDLE", cert.c_str(), 1), 0);
  // The destructor unsets the variable even when an ASSERT below returns early from the test.
  struct TUnset {
    ~TUnset() { unsetenv("CURL_CA_BUNDLE"); }
  } unset;
  Form->DownloadFromUrl(test::BoxLink(95, QStringLiteral("安全的游戏"), secure.Url("/pkg/secure.zip")));
  ASSERT_TRUE(WaitFinished(95));
  const auto finished = Part().DownloadedRows();
  ASSERT_EQ(finished.size(), 1u);
  const QString package = QString::fromStdString(test::DownloadsFolder()) + "secure.zip";
  EXPECT_EQ(finished[0]->FullFileName, package);
  EXPECT_EQ(finished[0]->FileSize, static_cast<int64_t>(data.size()));
  EXPECT_EQ(FileText(package), data);
}

TEST_F(Downloads, FailuresShowTheirReasons) {
  Server.Serve("/missing.zip", {.Status = 404});
  // 2^52 zero bytes, about 4 PiB. The size is announced, so the disk check can refuse it.
  Server.Serve("/huge.zip", {.ETag = "\"h\"", .ZeroSize = int64_t{1} << 52});  // no disk holds it
  Server.Serve("/dir/", {.Data = "index"});
  // Port 1 on loopback is expected to refuse the connection, and the test expects code 20000 for
  // that.
  const std::string refused = "http://127.0.0.1:1/nothing.zip";
  const struct {
    int id;
    std::string url;
    int code;
    const char* text;
  } cases[] = {
      {51, Server.Url("/missing.zip"), 20000, "未定义错误 [20000]"},
      {52, refused, 20000, "未定义错误 [20000]"},
      {53, Server.Url("/huge.zip"), 10003, "磁盘剩余空间不足"},
      {55, Server.Url("/dir/"), 20001, "未定义错误 [20001]"},  // names a folder, not a file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Form->DownloadFromUrl(test::BoxLink(c.id, "x", c.url));
    // The newest row is last in the list, so back() is the row this iteration just added.
    TDownloadItem* row = Part().DownloadRows().back();
    ASSERT_EQ(row->Id, c.id);
    ASSERT_TRUE(test::WaitUntil([&] { return row->State == 12 && row->ErrorCode != 0; }));
    EXPECT_EQ(row->ErrorCode, c.code);
    auto* reason = row->Part<QLabel>("ErrorReason");
    EXPECT_TRUE(reason->isVisibleTo(row));
    EXPECT_EQ(reason->text(), QString::fromUtf8(c.text));
    EXPECT_FALSE(row->Part<QLabel>("Size")->isVisibleTo(row));
    // The failed state is drawn with this red fill in both tests that check it.
    EXPECT_EQ(row->Part<box::TPathShape>("Status")->Fill(), QColor("#FFB81B1B"));
  }

  // A stored row whose remaining bytes exceed the free space is refused before it starts.
  text::Json record = {{"type", "Download"}, {"id", 54},         {"name", "big"},
                       {"url", refused},     {"filePath", test::DownloadsFolder()},
                       {"fileName", "big.zip"}, {"recvSize", 0}, {"fileSize", int64_t{1} << 52},
                       {"createTime", 0},    {"totalSeconds", 0}};
  // A record built by hand stands in for a stored row. recvSize 0 with fileSize 2^52 means all
  // 2^52 bytes still remain to be fetched.
  TDownloadItem* big = Part().AddDownloadItem(record);
  // Refused before any task or request is made, and the row shows the disk-full reason at once.
  EXPECT_FALSE(big->ContinueTask());
  EXPECT_EQ(big->State, 12);
  EXPECT_EQ(big->ErrorCode, 10003);
  EXPECT_EQ(big->Part<QLabel>("ErrorReason")->text(), QStringLiteral("磁盘剩余空间不足"));
}

TEST_F(Downloads, EachStateHasItsIconAndButtonsInBothLists) {
  Server.Serve("/w.bin", {.Data = Bytes(4 << 20, 'w'), .ETag = "\"w\"", .BytesPerSecond = 128 << 10});
  Server.Serve("/p.bin", {.Data = Bytes(4 << 20, 'p'), .ETag = "\"p\"", .BytesPerSecond = 128 << 10});
  Server.Serve("/f.bin", {.Data = Bytes(20000, 'f'), .ETag = "\"f\""});
  ASSERT_TRUE(Start(81, "/f.bin"));
  ASSERT_TRUE(WaitFinished(81));
  TDownloadItem* working = Start(82, "/w.bin");
  TDownloadItem* paused = Start(83, "/p.bin");
  Form->DownloadFromUrl(test::BoxLink(84, QStringLiteral("连不上的游戏"), "http://127.0.0.1:1/x.zip"));
  TDownloadItem* failed = Part().DownloadRows().back();
  // Speed > 0 proves that the working row is really receiving, and RecvSize > 0 gives the paused
  // row a partial file before it is stopped.
  ASSERT_TRUE(test::WaitUntil([&] { return working->Speed > 0 && paused->RecvSize > 0 && failed->State == 12; }));
  paused->StopTask();
  ASSERT_TRUE(test::WaitForState(paused, 10));
  const struct {
    TDownloadItem* row;
    const char* fill;
    bool start, stop;
  } cases[] = {{working, "#FF199900", false, true}, {paused, "#FF737373", true, false}, {failed, "#FFB81B1B", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row->Id);
    EXPECT_EQ(c.row->Part<box::TPathShape>("Status")->Fill(), QColor(c.fill));
    // Checks that the icon's path data parses into a non-empty shape, not just that a string is
    // set.
    EXPECT_FALSE(box::ParsePathData(c.row->Part<box::TPathShape>("Status")->PathData()).isEmpty());
    EXPECT_EQ(c.row->Part<QPushButton>("StartBtn")->isVisibleTo(c.row), c.start);
    EXPECT_EQ(c.row->Part<QPushButton>("StopBtn")->isVisibleTo(c.row), c.stop);
  }
  Form->resize(1000, 640);
  Form->ShowPage(6, 1);
  ASSERT_TRUE(test::WaitUntil([&] { return Form->TxtDownloadInfo->text().startsWith(QStringLiteral("1 款游戏正在下载")); }));
  test::SaveScreenshot(Form.get(), "downloads_list");
  Form->ShowDownloadList(2);
  // Lets the list switch take effect before the screenshot is saved.
  QCoreApplication::processEvents();
  test::SaveScreenshot(Form.get(), "downloads_finished_list");
}

TEST(DownloadItemTexts, ReasonsSizesAndFileNames) {
  const std::pair<int, const char*> reasons[] = {
      {301, "服务器忙，且找不到候选资源"}, {302, "服务器忙，且找到的候选资源都失效"},
      {304, "服务器忙，且候选资源不稳定，无法下载"}, {801, "DNS错误，且找不到候选资源"},
      {802, "DNS错误，且找到的候选资源都失效"}, {804, "DNS错误，且候选资源不稳定，无法下载"},
      {10003, "磁盘剩余空间不足"}, {10004, "磁盘写入错误"},
      {10010, "该游戏已超过FAT32分区格式文件大小极限值，建议存储在NTFS格式分区"},
      {10012, "临时文件读取错误，请重新下载"}, {20001, "未定义错误 [20001]"}, {-7, "未定义错误 [-7]"}};
  // A code with no text of its own falls back to the undefined-error text with the code in
  // brackets, as -7 shows.
  for (const auto& [code, text] : reasons) EXPECT_EQ(TDownloadItem::ErrorText(code), QString::fromUtf8(text)) << code;

  // Values are shown with at most two decimals and trailing zeros dropped: 1280000 / 1048576 =
  // 1.2207 gives "1.22 MB", and 1536 / 1024 = 1.5 gives "1.5 KB". 2^50 bytes gives "-", and a
  // negative value stays in bytes.
  const std::pair<int64_t, const char*> sizes[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1536, "1.5 KB"}, {1280000, "1.22 MB"},
      {int64_t{1} << 30, "1 GB"}, {(int64_t{1} << 40) * 3 / 2, "1.5 TB"}, {int64_t{1} << 50, "-"}, {-5, "-5 B"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(box::FormatSize(bytes), QString::fromUtf8(text)) << bytes;
  // Percentages are shown with one decimal, dropped when it is zero: 45.26 gives "45.3", and 100
  // gives "100".
  EXPECT_EQ(box::FormatPercent(45.26), "45.3 %");
  EXPECT_EQ(box::FormatPercent(100), "100 %");

  // A name comes only from an http or https address whose last segment is a file name. A folder,
  // another scheme, "." or "..", or no scheme at all gives none.
  const std::pair<const char*, std::optional<QString>> names[] = {
      {"http://h/a/game.zip", "game.zip"},
      {"HTTPS://h/game.7z", "game.7z"},  // https is fetched as well
      {"http://h/dir/", std::nullopt},
      {"ftp://h/game.zip", std::nullopt},
      {"http://h/a/..", std::nullopt},
      {"http://h/.", std::nullopt},
      {"game.zip", std::nullopt}};
  for (const auto& [address, name] : names) EXPECT_EQ(TDownloadItem::PackageFileName(address), name) << address;
}

TEST_F(Downloads, TheSummaryCountsWhatTheRowsDo) {
  // With no rows the count is 0 and the summary shows the no-tasks text.
  EXPECT_EQ(Part().RefreshDownloadInfo(), 0);
  EXPECT_EQ(Form->TxtDownloadInfo->text(), QStringLiteral("当前没有下载任务"));
  Server.Serve("/s1.bin", {.Data = Bytes(4 << 20, '1'), .ETag = "\"1\"", .BytesPerSecond = 256 << 10});
  Server.Serve("/s2.bin", {.Data = Bytes(4 << 20, '2'), .ETag = "\"2\"", .BytesPerSecond = 256 << 10});
  TDownloadItem* one = Start(61, "/s1.bin");
  TDownloadItem* two = Start(62, "/s2.bin");
  ASSERT_TRUE(test::WaitUntil([&] { return one->Speed > 0 && two->Speed > 0; }));
  EXPECT_EQ(Part().RefreshDownloadInfo(), 2);
  EXPECT_TRUE(Form->TxtDownloadInfo->text().startsWith(QStringLiteral("2 款游戏正在下载，全局速度 ")));
  // The summary timer runs only while rows are downloading. After both rows stop, it is stopped
  // again (checked below).
  EXPECT_TRUE(Form->TimerRefreshDownloadInfo->isActive());
  EXPECT_TRUE(one->Part<QLabel>("TimeLeft")->isVisibleTo(one));
  EXPECT_TRUE(one->Part<QLabel>("Speed")->text().endsWith("/s"));
  one->StopTask();
  two->StopTask();
  ASSERT_TRUE(test::WaitForState(one, 10));
  ASSERT_TRUE(test::WaitForState(two, 10));
  EXPECT_EQ(Form->TxtDownloadInfo->text(), QStringLiteral("2 个下载任务暂停中"));
  EXPECT_FALSE(Form->TimerRefreshDownloadInfo->isActive());
  EXPECT_FALSE(one->Part<QLabel>("TimeLeft")->isVisibleTo(one));
  EXPECT_TRUE(test::WaitUntil([&] { return Form->Text1->text() == QStringLiteral("正在下载(2)"); }));
}

TEST_F(Downloads, DeleteAsksOnlyWhenConfirmationIsOn) {
  Server.Serve("/d.bin", {.Data = Bytes(4 << 20, 'd'), .ETag = "\"d\"", .BytesPerSecond = 256 << 10});
  TDownloadItem* row = Start(71, "/d.bin");
  ASSERT_TRUE(test::WaitUntil([&] { return row->RecvSize > 0; }));
  const int32_t task = row->TaskId;
  const std::string partialDir = test::DownloadsFolder();
  // Counts the files starting with "d.bin", which covers the partial file whatever suffix it
  // carries while incomplete.
  auto partials = [&] {
    return QDir(QString::fromStdString(partialDir)).entryList({"d.bin*"}, QDir::Files).size();
  };
  ASSERT_GT(partials(), 0);

  // Confirmation on: No keeps the row, Yes deletes it with its partial file and record.
  box::GetConfig()->SetDeleteConfirm(true);
  // No runs first so that the row still exists for the Yes round. Yes then deletes the row, after
  // which the list is empty.
  for (int answer : {box::mrNo, box::mrYes}) {
    // DeleteClick blocks in the dialog's own event loop, so the answer has to be queued
    // beforehand. This callback runs inside that loop, waits for the modal dialog to appear, then
    // closes it with `answer`.
    QTimer::singleShot(0, [answer] {
      test::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; });
      if (auto* box = qobject_cast<box::TMessageBoxForm*>(QApplication::activeModalWidget())) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("删除下载"));
        box->done(answer);
      }
    });
    row->Part<QPushButton>("DelBtn")->setEnabled(true);
    row->DeleteClick();
    if (answer == box::mrNo) {
      ASSERT_EQ(Part().DownloadRows().size(), 1u);
      EXPECT_TRUE(HasRecord("Download", 71));
    }
  }
  EXPECT_TRUE(Part().DownloadRows().empty());
  EXPECT_EQ(partials(), 0);
  EXPECT_FALSE(HasRecord("Download", 71));
  download::DownloadTaskRecord gone{};
  // A nonzero result from query_task_info means the engine no longer holds the deleted row's task.
  EXPECT_NE(box::EngineApi()->query_task_info(task, &gone), 0);  // the engine holds no task for it

  // Confirmation off: deleted at once.
  box::GetConfig()->SetDeleteConfirm(false);
  TDownloadItem* quiet = Start(72, "/d.bin");
  ASSERT_TRUE(test::WaitUntil([&] { return quiet->RecvSize > 0; }));
  quiet->DeleteClick();
  EXPECT_TRUE(Part().DownloadRows().empty());
  // The row is gone at once, but the partial file is awaited rather than checked immediately after
  // DeleteClick returns.
  EXPECT_TRUE(test::WaitUntil([&] { return partials() == 0; }));
}

}  // namespace
}  // namespace mvgb
