// The task engine against a local HTTP server: complete downloads, stop and continue, changed
// files, failure codes and bad input.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "EngineLib.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "SymbolTable.h"
#include "platform/Ansi.h"
#include "text/Json.h"

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;
using download::DownloadTaskRecord;
namespace fs = std::filesystem;

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Engine.Loaded());
    ASSERT_EQ(Engine.Init(0), 0);
    Folder = NewTempDir("dl") + "/";
  }
  void TearDown() override { Engine.Uninit(); }

  TEngineLib Engine{ProgramDir()};
  TTestHttpServer Server;
  std::string Folder;
};

// ---- complete downloads ----

struct CompleteCase {
  const char* Label;
  size_t Size;
  bool Ranges;
  bool Chunked;
  bool ExpectSegments;
};

TEST(EngineLibrary, ExportsExactlyItsEntryPoints) {
  const std::set<std::string> expected = {
      "init", "uninit", "create_new_task", "create_continued_task", "start_task", "stop_task", "delete_task",
      "query_task_info", "get_failure_detail", "is_tempfile_exist", "delete_tempfile", "set_speed_limit_mode",
      "set_speed_limit", "set_upload_speed_limit", "cancel_speed_limit"};
  EXPECT_EQ(DefinedDynamicSymbols(ProgramDir() + "libdownload_engine.so"), expected);
}

TEST_F(EngineTest, DownloadsAreByteExactWithStatesAndSizesReported) {
  const CompleteCase cases[] = {
      {"empty file", 0, true, false, false},
      {"small file", 3 << 20, true, false, false},
      {"unknown length", (1 << 20) + 7, false, true, false},
      {"no ranges, large", 12 << 20, false, false, false},
      {"large file, segmented", (24 << 20) + 12345, true, false, true},
  };
  int n = 0;
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string path = "/f" + std::to_string(++n) + ".bin";
    const std::string data = RandomBytes(c.Size, n);
    Server.Serve(path, {.Data = data, .ETag = "\"v1\"", .Ranges = c.Ranges, .Chunked = c.Chunked});
    int32_t id = 0;
    ASSERT_EQ(Engine.Create(false, Server.Url(path), Folder, "out" + std::to_string(n), &id), 0);
    EXPECT_GT(id, 0);
    EXPECT_EQ(Engine.Query(id).State, download::kTaskStopped) << "created, not started";
    ASSERT_EQ(Engine.StartTask(id), 0);
    std::set<int32_t> states;
    const DownloadTaskRecord r = Engine.WaitFor(id, 60s, [&](const DownloadTaskRecord& rec) {
      states.insert(rec.State);
      EXPECT_LE(int64_t{rec.ReceivedSize}, static_cast<int64_t>(c.Size));
      return rec.State >= 10;
    });
    ASSERT_EQ(r.State, download::kTaskFinished) << "failure " << r.FailureCode;
    EXPECT_EQ(int64_t{r.TotalSize}, static_cast<int64_t>(c.Size));
    EXPECT_EQ(int64_t{r.ReceivedSize}, static_cast<int64_t>(c.Size));
    const std::string target = Folder + "out" + std::to_string(n);
    EXPECT_EQ(std::string(r.TargetPath), target);
    EXPECT_EQ(Sha256Hex(ReadFile(target)), Sha256Hex(data));
    EXPECT_FALSE(Engine.TempFileExists(target));
    EXPECT_FALSE(fs::exists(target + ".mvdl.json"));
    for (const int32_t s : states) EXPECT_TRUE(s < 3 || s == 11) << "state " << s;
    int ranged = 0;
    for (const auto& req : Server.Requests()) {
      if (req.Path != path || req.Status != 206) continue;
      ++ranged;
      // No part is smaller than the smallest split; a short rest belongs to the part before it.
      long long first = 0;
      long long last = 0;
      ASSERT_EQ(std::sscanf(req.Range.c_str(), "bytes=%lld-%lld", &first, &last), 2) << req.Range;
      EXPECT_GE(last + 1 - first, 1 << 20) << req.Range;
    }
    if (c.ExpectSegments) {
      EXPECT_GE(ranged, 4) << "parts fetched over several connections";
    }
    EXPECT_EQ(Engine.DeleteTask(id), 0);
    EXPECT_NE(Engine.Query(id).State, download::kTaskFinished) << "the task is forgotten";
  }
}

TEST_F(EngineTest, FollowsRedirectionsAndReplacesAnExistingTarget) {
  const std::string data = RandomBytes(100000, 7);
  Server.Serve("/real.bin", {.Data = data, .ETag = "\"r\""});
  Server.Serve("/go", {.RedirectTo = "/real.bin"});
  WriteFile(Folder + "game.zip", "old content");
  const int32_t id = Engine.StartNew(Server.Url("/go"), Folder, "game.zip");
  ASSERT_NE(id, 0);
  ASSERT_EQ(Engine.WaitFor(id, 30s).State, download::kTaskFinished);
  EXPECT_EQ(ReadFile(Folder + "game.zip"), data);
}

TEST_F(EngineTest, TextsCrossTheBoundaryInTheAnsiCodePage) {
  const std::string data = RandomBytes(5000, 8);
  Server.Serve("/游戏.zip", {.Data = data, .ETag = "\"z\""});  // the server decodes the path
  const std::string folder = Folder + "下载/";
  fs::create_directories(folder);
  const std::string ansiFolder = os::Utf8ToAnsi(folder);
  const std::string ansiName = os::Utf8ToAnsi("游戏.zip");
  ASSERT_NE(ansiName, "游戏.zip") << "GBK bytes differ from UTF-8";
  const int32_t id = Engine.StartNew(os::Utf8ToAnsi(Server.Url("/游戏.zip")), ansiFolder, ansiName);
  ASSERT_NE(id, 0);
  const DownloadTaskRecord r = Engine.WaitFor(id, 30s);
  ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
  EXPECT_EQ(ReadFile(folder + "游戏.zip"), data);
  EXPECT_EQ(std::string(r.TargetPath), ansiFolder + ansiName);
  EXPECT_FALSE(Engine.TempFileExists(ansiFolder + ansiName));
}

// ---- stop and continue ----

TEST_F(EngineTest, StopKeepsThePartialFileAndContinueFinishesIt) {
  const std::string data = RandomBytes(3 << 20, 11);
  Server.Serve("/slow.bin", {.Data = data, .ETag = "\"s1\"", .BytesPerSecond = 1 << 20});
  const std::string target = Folder + "slow.bin";
  const int32_t first = Engine.StartNew(Server.Url("/slow.bin"), Folder, "slow.bin");
  ASSERT_NE(first, 0);
  Engine.WaitFor(first, 30s, [](const DownloadTaskRecord& r) { return r.ReceivedSize > 600000; });
  ASSERT_EQ(Engine.StopTask(first), 0);
  const DownloadTaskRecord stopped = Engine.Query(first);
  EXPECT_EQ(stopped.State, download::kTaskStopped);
  EXPECT_TRUE(Engine.TempFileExists(target));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Engine.DeleteTask(first), 0);

  Server.Serve("/slow.bin", {.Data = data, .ETag = "\"s1\""});  // now at full speed
  const int32_t second = Engine.StartContinued(Server.Url("/slow.bin"), Folder, "slow.bin");
  ASSERT_NE(second, 0);
  const DownloadTaskRecord done = Engine.WaitFor(second, 30s);
  ASSERT_EQ(done.State, download::kTaskFinished);
  EXPECT_GT(int64_t{done.ResumedFrom}, 500000) << "continued, not started over";
  EXPECT_EQ(Sha256Hex(ReadFile(target)), Sha256Hex(data));
  const auto log = Server.Requests();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back().IfRange, "\"s1\"");
  EXPECT_EQ(log.back().Status, 206);
}

TEST_F(EngineTest, ASegmentedDownloadStopsAndContinuesInAllItsParts) {
  const std::string data = RandomBytes(24 << 20, 19);
  Server.Serve("/seg", {.Data = data, .ETag = "\"g\"", .BytesPerSecond = 1 << 20});
  const int32_t first = Engine.StartNew(Server.Url("/seg"), Folder, "seg");
  // Each connection is limited: the task has grown beyond its first four when it is stopped.
  const DownloadTaskRecord running = Engine.WaitFor(
      first, 30s, [](const DownloadTaskRecord& r) { return r.ReceivedSize > (6 << 20) && r.Connections > 4; });
  ASSERT_GT(running.Connections, 4);
  ASSERT_EQ(Engine.StopTask(first), 0);
  // The parts left unfinished at the stop, as the progress record keeps them: [begin, next, end].
  const auto progress = text::ParseJson(ReadFile(Folder + "seg.mvdl.json"));
  ASSERT_TRUE(progress && progress->contains("segments"));
  int unfinished = 0;
  for (const auto& part : (*progress)["segments"])
    if (part[1].get<int64_t>() < part[2].get<int64_t>()) ++unfinished;
  EXPECT_GT(unfinished, 4);
  const size_t before = Server.Requests().size();
  Server.Serve("/seg", {.Data = data, .ETag = "\"g\""});
  const int32_t second = Engine.StartContinued(Server.Url("/seg"), Folder, "seg");
  const DownloadTaskRecord done = Engine.WaitFor(second, 60s);
  ASSERT_EQ(done.State, download::kTaskFinished);
  EXPECT_GT(int64_t{done.ResumedFrom}, 5 << 20);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "seg")), Sha256Hex(data));
  const auto log = Server.Requests();
  int continued = 0;
  for (size_t i = before; i < log.size(); ++i) {
    EXPECT_EQ(log[i].IfRange, "\"g\"");
    if (log[i].Status == 206) ++continued;
  }
  EXPECT_GE(continued, unfinished) << "every unfinished part asked for again";
}

TEST_F(EngineTest, StartTaskAfterStopContinuesTheSameTask) {
  const std::string data = RandomBytes(2 << 20, 12);
  Server.Serve("/a.bin", {.Data = data, .LastModified = "Wed, 21 Oct 2015 07:28:00 GMT", .BytesPerSecond = 1 << 20});
  const int32_t id = Engine.StartNew(Server.Url("/a.bin"), Folder, "a.bin");
  Engine.WaitFor(id, 30s, [](const DownloadTaskRecord& r) { return r.ReceivedSize > 300000; });
  ASSERT_EQ(Engine.StopTask(id), 0);
  ASSERT_EQ(Engine.StartTask(id), 0);
  const DownloadTaskRecord done = Engine.WaitFor(id, 30s);
  ASSERT_EQ(done.State, download::kTaskFinished);
  EXPECT_GT(int64_t{done.ResumedFrom}, 0);
  EXPECT_EQ(ReadFile(Folder + "a.bin"), data);
  EXPECT_EQ(Engine.StartTask(id), download::kEngineWrongState) << "a finished task does not start again";
}

struct ChangedCase {
  const char* Label;
  bool HonourIfRange;
  bool UseETag;
  bool Ranges = true;
};

TEST_F(EngineTest, AFileChangedOnTheServerIsDownloadedAfreshNeverSpliced) {
  const ChangedCase cases[] = {
      {"server honours If-Range (ETag)", true, true},
      {"server ignores If-Range (ETag)", false, true},
      {"server ignores If-Range (date)", false, false},
      {"server cannot send parts at all", true, true, false},
  };
  int n = 0;
  for (const ChangedCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string path = "/c" + std::to_string(++n);
    const std::string name = "c" + std::to_string(n);
    const std::string oldData = RandomBytes(2 << 20, 100 + n);
    const std::string newData = RandomBytes(2 << 20, 200 + n);
    auto version = [&](const std::string& data, int v, int64_t rate) {
      TServedFile f{.Data = data, .Ranges = c.Ranges, .HonourIfRange = c.HonourIfRange, .BytesPerSecond = rate};
      if (c.UseETag) f.ETag = "\"v" + std::to_string(v) + "\"";
      else f.LastModified = v == 1 ? "Mon, 01 Jan 2024 00:00:00 GMT" : "Tue, 02 Jan 2024 00:00:00 GMT";
      return f;
    };
    Server.Serve(path, version(oldData, 1, 1 << 20));
    const int32_t first = Engine.StartNew(Server.Url(path), Folder, name);
    Engine.WaitFor(first, 30s, [](const DownloadTaskRecord& r) { return r.ReceivedSize > 400000; });
    ASSERT_EQ(Engine.StopTask(first), 0);
    Server.Serve(path, version(newData, 2, 0));
    const int32_t second = Engine.StartContinued(Server.Url(path), Folder, name);
    const DownloadTaskRecord done = Engine.WaitFor(second, 30s);
    ASSERT_EQ(done.State, download::kTaskFinished);
    EXPECT_EQ(int64_t{done.ResumedFrom}, 0) << "nothing of the old version counted";
    EXPECT_EQ(Sha256Hex(ReadFile(Folder + name)), Sha256Hex(newData));
  }
}

TEST_F(EngineTest, WithoutValidatorsAContinuedTaskStartsOver) {
  const std::string data = RandomBytes(2 << 20, 13);
  Server.Serve("/nv", {.Data = data, .BytesPerSecond = 1 << 20});
  const int32_t first = Engine.StartNew(Server.Url("/nv"), Folder, "nv");
  Engine.WaitFor(first, 30s, [](const DownloadTaskRecord& r) { return r.ReceivedSize > 300000; });
  ASSERT_EQ(Engine.StopTask(first), 0);
  Server.Serve("/nv", {.Data = data});
  const int32_t second = Engine.StartContinued(Server.Url("/nv"), Folder, "nv");
  const DownloadTaskRecord done = Engine.WaitFor(second, 30s);
  ASSERT_EQ(done.State, download::kTaskFinished);
  EXPECT_EQ(int64_t{done.ResumedFrom}, 0);
  EXPECT_EQ(Server.Requests().back().Range, "") << "the whole file asked for again";
  EXPECT_EQ(ReadFile(Folder + "nv"), data);
}

TEST_F(EngineTest, DeleteTempFileRemovesThePartialFile) {
  Server.Serve("/p", {.Data = RandomBytes(2 << 20, 14), .ETag = "\"p\"", .BytesPerSecond = 1 << 20});
  const int32_t id = Engine.StartNew(Server.Url("/p"), Folder, "p");
  Engine.WaitFor(id, 30s, [](const DownloadTaskRecord& r) { return r.ReceivedSize > 100000; });
  EXPECT_NE(Engine.DeleteTempFile(Folder + "p"), 0) << "not while a task writes it";
  ASSERT_EQ(Engine.StopTask(id), 0);
  EXPECT_TRUE(Engine.TempFileExists(Folder + "p"));
  Engine.DeleteTempFile(Folder + "p");
  EXPECT_FALSE(Engine.TempFileExists(Folder + "p"));
  EXPECT_FALSE(fs::exists(Folder + "p.mvdl.json"));
}

// ---- connections ----

// A server that limits each connection: the engine adds connections while they raise the rate.
TEST_F(EngineTest, AServerThatLimitsEachConnectionGetsMoreConnections) {
  const std::string data = RandomBytes(16 << 20, 51);
  Server.Serve("/capped", {.Data = data, .ETag = "\"k\"", .BytesPerSecond = 1 << 20});
  const int32_t id = Engine.StartNew(Server.Url("/capped"), Folder, "capped");
  const DownloadTaskRecord r = Engine.WaitFor(id, 60s);
  ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "capped")), Sha256Hex(data));
  EXPECT_GT(Server.PeakConcurrent("/capped"), 4) << "more than the four it starts with";
  // Sixteen; the first connection, closed at the end of its part, may still count for a moment
  // when its part is taken over.
  EXPECT_LE(Server.PeakConcurrent("/capped"), 17);
}

// Tasks to the same server share its sixteen connections (each task keeps one at least).
TEST_F(EngineTest, TasksToOneServerShareItsConnections) {
  const std::string a = RandomBytes(16 << 20, 53);
  const std::string b = RandomBytes(16 << 20, 54);
  Server.Serve("/a", {.Data = a, .ETag = "\"a\"", .BytesPerSecond = 1 << 20});
  Server.Serve("/b", {.Data = b, .ETag = "\"b\"", .BytesPerSecond = 1 << 20});
  const int32_t first = Engine.StartNew(Server.Url("/a"), Folder, "a");
  const int32_t second = Engine.StartNew(Server.Url("/b"), Folder, "b");
  ASSERT_EQ(Engine.WaitFor(first, 60s).State, download::kTaskFinished);
  ASSERT_EQ(Engine.WaitFor(second, 60s).State, download::kTaskFinished);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "a")), Sha256Hex(a));
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "b")), Sha256Hex(b));
  EXPECT_GT(Server.PeakConcurrentAll(), 8) << "the tasks grew";
  // 16, and the one the second task always has; each task's first connection, closed at the
  // end of its part, may still count for a moment when its part is taken over.
  EXPECT_LE(Server.PeakConcurrentAll(), 19);
}

// A server that allows each client two connections, whichever files they are for: a second
// task started while the first holds both is turned away until the first is done. It waits
// (for the server's Retry-After when there is one) instead of failing, and both files arrive.
TEST_F(EngineTest, ATaskTurnedAwayWhileAnotherHoldsTheServerWaitsItsTurn) {
  struct Case {
    const char* Label;
    int BusyStatus;
    const char* RetryAfter;
  };
  const Case cases[] = {{"503", 503, ""}, {"429 with Retry-After", 429, "1"}};
  const std::string a = RandomBytes(12 << 20, 61);  // large enough to be split
  const std::string b = RandomBytes(1 << 20, 62);
  Server.LimitConnections(2);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string pathA = "/held" + std::to_string(++n);
    const std::string pathB = "/waits" + std::to_string(n);
    Server.Serve(pathA, {.Data = a, .ETag = "\"h\"", .BytesPerSecond = 2 << 20, .BusyStatus = c.BusyStatus,
                         .RetryAfter = c.RetryAfter});
    Server.Serve(pathB, {.Data = b, .ETag = "\"w\"", .BusyStatus = c.BusyStatus, .RetryAfter = c.RetryAfter});
    const int32_t first = Engine.StartNew(Server.Url(pathA), Folder, pathA.substr(1));
    // The second task starts once the first holds both connections the server allows.
    const DownloadTaskRecord held = Engine.WaitFor(first, 30s, [&](const DownloadTaskRecord& rec) {
      return rec.State >= 10 || Server.PeakConcurrent(pathA) >= 2;
    });
    ASSERT_LT(held.State, 10) << "the first task is still at work";
    const int32_t second = Engine.StartNew(Server.Url(pathB), Folder, pathB.substr(1));
    ASSERT_EQ(Engine.WaitFor(first, 60s).State, download::kTaskFinished) << Engine.FailureCode(first);
    ASSERT_EQ(Engine.WaitFor(second, 60s).State, download::kTaskFinished) << Engine.FailureCode(second);
    EXPECT_EQ(Sha256Hex(ReadFile(Folder + pathA.substr(1))), Sha256Hex(a));
    EXPECT_EQ(Sha256Hex(ReadFile(Folder + pathB.substr(1))), Sha256Hex(b));
    std::vector<TRequestLog> asked;
    for (const TRequestLog& req : Server.Requests())
      if (req.Path == pathB) asked.push_back(req);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked.front().Status, c.BusyStatus) << "the second task was turned away first";
    if (*c.RetryAfter == 0) continue;
    for (size_t i = 1; i < asked.size(); ++i) {
      if (asked[i - 1].Status == c.BusyStatus) {
        EXPECT_GE(asked[i].Time - asked[i - 1].Time, 1s) << "Retry-After held";
      }
    }
  }
}

struct RefusalCase {
  const char* Label;
  TServedFile File;
};

// A server that turns away a connection beyond what it allows: the task finishes on the
// connections that worked and tries no more. A Retry-After to an extra connection is honoured:
// the connections that worked go on, and no new one is asked for before it is up (those started
// before the refusal was heard arrive within a moment of it).
TEST_F(EngineTest, ARefusedExtraConnectionLeavesTheTaskOnTheConnectionsThatWorked) {
  const std::string data = RandomBytes(8 << 20, 52);
  const RefusalCase cases[] = {
      {"503 to a fifth connection", {.BytesPerSecond = 2 << 20, .MaxConcurrent = 4}},
      {"429 with Retry-After to a fifth connection",
       {.BytesPerSecond = 2 << 20, .MaxConcurrent = 4, .BusyStatus = 429, .RetryAfter = "3"}},
      {"ranges on the first connection only", {.BytesPerSecond = 4 << 20, .RangesOnFirstOnly = true}},
  };
  int n = 0;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string path = "/r" + std::to_string(++n);
    TServedFile file = c.File;
    file.Data = data;
    file.ETag = "\"r\"";
    Server.Serve(path, file);
    const int32_t id = Engine.StartNew(Server.Url(path), Folder, path.substr(1));
    const DownloadTaskRecord r = Engine.WaitFor(id, 30s);
    ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
    EXPECT_EQ(Sha256Hex(ReadFile(Folder + path.substr(1))), Sha256Hex(data));
    int turnedAway = 0;
    for (const TRequestLog& req : Server.Requests()) {
      const bool wholeForARange = !req.Range.empty() && req.Status == 200;
      if (req.Path == path && (req.Status == c.File.BusyStatus || wholeForARange)) ++turnedAway;
    }
    EXPECT_GT(turnedAway, 0) << "the engine tried more connections";
    // One step of growth at most was turned away (and a replacement or two that came before
    // the server saw the connection it replaces end); no further attempts to grow.
    EXPECT_LE(turnedAway, 8);
    if (c.File.RetryAfter.empty()) continue;
    const std::vector<TRequestLog> log = Server.Requests();
    for (const TRequestLog& refused : log) {
      if (refused.Path != path || refused.Status != c.File.BusyStatus) continue;
      for (const TRequestLog& req : log) {
        const auto after = req.Time - refused.Time;
        if (req.Path == path && after > 500ms) {
          EXPECT_GE(after, 3s) << "a request within the Retry-After";
        }
      }
    }
  }
}

// A server that takes fewer connections than it once did: the task keeps to what works now
// instead of asking again and again for the count that worked before.
TEST_F(EngineTest, AfterARefusalTheTaskKeepsToTheConnectionsThatWorkNow) {
  const std::string data = RandomBytes(16 << 20, 56);
  Server.Serve("/fewer", {.Data = data, .ETag = "\"f\"", .BytesPerSecond = 1 << 20, .MaxConcurrent = 4});
  const int32_t id = Engine.StartNew(Server.Url("/fewer"), Folder, "fewer");
  ASSERT_TRUE(WaitUntil([&] {
    for (const TRequestLog& req : Server.Requests())
      if (req.Status == 503) return true;
    return Engine.Query(id).State >= 10;
  }));
  Server.Serve("/fewer", {.Data = data, .ETag = "\"f\"", .BytesPerSecond = 1 << 20, .MaxConcurrent = 2});
  const DownloadTaskRecord r = Engine.WaitFor(id, 60s);
  ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "fewer")), Sha256Hex(data));
  int refused = 0;
  for (const TRequestLog& req : Server.Requests())
    if (req.Status == 503) ++refused;
  // The four added in the step to eight; then, as the four that worked end one by one, the
  // replacements of the first two lower the count to two (one or two more may come before the
  // server saw the connection they replace end).
  EXPECT_LE(refused, 8);
}

// The first connections of a split download are answered in any order: one turned away before
// the others were answered leaves the task on all the connections the server took, not on the
// one that happened to receive at that moment.
TEST_F(EngineTest, AnEarlyRefusalLeavesTheTaskOnTheConnectionsStillBeingAnswered) {
  const std::string data = RandomBytes(12 << 20, 57);
  // Each answer's first bytes come a moment after its head; a refusal comes at once.
  Server.Serve("/early", {.Data = data, .ETag = "\"e\"", .BytesPerSecond = 1 << 20, .MaxConcurrent = 3});
  const int32_t id = Engine.StartNew(Server.Url("/early"), Folder, "early");
  bool severalLate = false;
  const DownloadTaskRecord r = Engine.WaitFor(id, 60s, [&](const DownloadTaskRecord& rec) {
    severalLate = severalLate || (rec.ReceivedSize > (6 << 20) && rec.Connections >= 2);
    return rec.State >= 10;
  });
  ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "early")), Sha256Hex(data));
  int refused = 0;
  for (const TRequestLog& req : Server.Requests())
    if (req.Status == 503) ++refused;
  EXPECT_GT(refused, 0) << "the server turned a connection away";
  EXPECT_TRUE(severalLate) << "the task went on with more than one connection";
}

// A server that takes two connections and still counts one the engine has just closed (it sees
// the close only at its next write): the replacement started at once is turned away although
// the task never had more than two. The task keeps its two connections to the end instead of
// falling back to one.
TEST_F(EngineTest, ARefusalWhileTheServerStillCountsAClosedConnectionKeepsTheCountThatWorked) {
  const std::string data = RandomBytes(12 << 20, 58);
  // The first connection asks for the whole file and is closed where the next part belongs to
  // another connection, a moment after the server's last write to it.
  Server.Serve("/two", {.Data = data, .ETag = "\"t\"", .BytesPerSecond = 2 << 20, .MaxConcurrent = 2});
  const int32_t id = Engine.StartNew(Server.Url("/two"), Folder, "two");
  bool twoLate = false;
  const DownloadTaskRecord r = Engine.WaitFor(id, 60s, [&](const DownloadTaskRecord& rec) {
    twoLate = twoLate || (rec.ReceivedSize > (9 << 20) && rec.Connections >= 2);
    return rec.State >= 10;
  });
  ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "two")), Sha256Hex(data));
  int refused = 0;
  for (const TRequestLog& req : Server.Requests())
    if (req.Status == 503) ++refused;
  EXPECT_GT(refused, 0) << "the server turned a connection away";
  EXPECT_TRUE(twoLate) << "the task kept two connections to the last quarter";
  EXPECT_LE(Server.PeakConcurrent("/two"), 2);
}

struct OneAtATimeCase {
  const char* Label;
  TServedFile File;
};

// A fast server that answers one connection of a file at a time and turns the others away: the
// first connection often ends its part before the others have their answer, so no connection
// of the task receives when they are turned away. The task goes on over one connection and
// finishes, every time.
TEST_F(EngineTest, AServerThatTakesOneConnectionAtATimeGetsTheWholeFile) {
  const std::string data = RandomBytes(8 << 20, 55);
  const OneAtATimeCase cases[] = {
      {"429 to the others", {.MaxConcurrent = 1, .BusyStatus = 429}},
      {"503 to the others", {.MaxConcurrent = 1, .BusyStatus = 503}},
      {"the whole file for a range", {.RangesOnFirstOnly = true}},
      {"the whole file for a range, chunked and without validators",
       {.RangesOnFirstOnly = true, .BareWholeForRange = true}},
  };
  int n = 0;
  for (const OneAtATimeCase& c : cases) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(std::string(c.Label) + ", run " + std::to_string(run));
      const std::string name = "one" + std::to_string(++n);
      TServedFile file = c.File;
      file.Data = data;
      file.ETag = "\"1\"";
      Server.Serve("/" + name, file);
      const int32_t id = Engine.StartNew(Server.Url("/" + name), Folder, name);
      const DownloadTaskRecord r = Engine.WaitFor(id, 60s);
      ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
      EXPECT_EQ(Sha256Hex(ReadFile(Folder + name)), Sha256Hex(data));
      EXPECT_EQ(Engine.DeleteTask(id), 0);
    }
  }
}

// ---- failures ----

struct FailureCase {
  const char* Label;
  std::string Url;
  int32_t Code;
};

TEST_F(EngineTest, FailuresEndInState12WithTheirCodes) {
  Server.Serve("/gone", {.Status = 410});
  Server.Serve("/busy", {.Status = 503});
  Server.Serve("/forbidden", {.Status = 403});
  Server.Serve("/drops", {.Data = RandomBytes(1 << 20, 15), .ETag = "\"d\"", .DropAfter = 1000});
  Server.Serve("/to-file", {.RedirectTo = "file:///etc/passwd"});
  Server.Serve("/loop", {.RedirectTo = "/loop"});
  const FailureCase cases[] = {
      {"name that cannot resolve", "http://no-such-host.invalid/file.zip", download::kFailDnsError},
      {"refused connection", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", download::kFailServerUnreachable},
      {"404", Server.Url("/missing"), download::kFailResourceInvalid},
      {"410", Server.Url("/gone"), download::kFailResourceInvalid},
      {"403", Server.Url("/forbidden"), download::kFailResourceInvalid},
      {"503 on every try", Server.Url("/busy"), download::kFailServerUnreachable},
      {"connection dropped on every try", Server.Url("/drops"), download::kFailResourceUnstable},
      {"redirection to a file: address", Server.Url("/to-file"), download::kFailResourceInvalid},
      {"endless redirections", Server.Url("/loop"), download::kFailResourceInvalid},
  };
  int n = 0;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string name = "fail" + std::to_string(++n);
    const int32_t id = Engine.StartNew(c.Url, Folder, name);
    ASSERT_NE(id, 0);
    const DownloadTaskRecord r = Engine.WaitFor(id, 60s);
    EXPECT_EQ(r.State, download::kTaskFailed);
    EXPECT_EQ(Engine.FailureCode(id), c.Code);
    EXPECT_FALSE(fs::exists(Folder + name)) << "no target file for a failed download";
  }
}

TEST_F(EngineTest, ASingleDroppedConnectionIsContinuedToAByteExactFile) {
  const std::string data = RandomBytes(3 << 20, 16);
  Server.Serve("/once", {.Data = data, .ETag = "\"o\"", .DropAfter = 1 << 20, .DropTimes = 2});
  const int32_t id = Engine.StartNew(Server.Url("/once"), Folder, "once");
  const DownloadTaskRecord r = Engine.WaitFor(id, 60s);
  ASSERT_EQ(r.State, download::kTaskFinished) << Engine.FailureCode(id);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "once")), Sha256Hex(data));
  EXPECT_EQ(Server.Requests().back().Range.rfind("bytes=2097152-", 0), 0u) << "the third request continued";
}

TEST_F(EngineTest, WriteErrorsAndUnreadablePartialFiles) {
  Server.Serve("/w", {.Data = RandomBytes(1000, 17), .ETag = "\"w\""});
  // A folder that does not exist: the partial file cannot be created.
  const int32_t id = Engine.StartNew(Server.Url("/w"), Folder + "missing/", "w");
  ASSERT_NE(id, 0);
  EXPECT_EQ(Engine.WaitFor(id, 30s).State, download::kTaskFailed);
  EXPECT_EQ(Engine.FailureCode(id), download::kFailWriteError);
  // A partial file that cannot be opened (a folder stands in its place; root may open any file).
  fs::create_directories(Folder + "w.mvdl");
  EXPECT_TRUE(Engine.TempFileExists(Folder + "w"));
  const int32_t cont = Engine.StartContinued(Server.Url("/w"), Folder, "w");
  ASSERT_NE(cont, 0);
  EXPECT_EQ(Engine.WaitFor(cont, 30s).State, download::kTaskFailed);
  EXPECT_EQ(Engine.FailureCode(cont), download::kFailPartialUnreadable);
}

// ---- bad input ----

TEST_F(EngineTest, BadArgumentsAreRefused) {
  const std::string longUrl = "http://127.0.0.1/" + std::string(5000, 'a');
  const std::string urls[] = {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://", "http://a b/c",
                              "127.0.0.1/x", "javascript:alert(1)", longUrl, "http://x/\r\nHost: y"};
  for (const std::string& url : urls) {
    int32_t id = 77;
    EXPECT_EQ(Engine.Create(false, url, Folder, "n", &id), download::kEngineBadArgument) << url;
    EXPECT_EQ(id, 0);
  }
  const std::string names[] = {"", ".", "..", "../escape", "a/b", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    int32_t id = 0;
    EXPECT_EQ(Engine.Create(false, Server.Url("/x"), Folder, name, &id), download::kEngineBadArgument) << name;
  }
  int32_t id = 0;
  EXPECT_EQ(Engine.Create(false, Server.Url("/x"), "", "n", &id), download::kEngineBadArgument);
  EXPECT_NE(Engine.CreateNew(nullptr, 10, "", 0, "", 0, Folder.data(), 1, "n", 1, &id), 0);
  EXPECT_NE(Engine.CreateNew("http://x/", -1, "", 0, "", 0, Folder.data(), 1, "n", 1, &id), 0);
  EXPECT_NE(Engine.CreateNew("http://x/", 9, "", 0, "", 0, Folder.data(), 1, "n", 1, nullptr), 0);

  for (const int32_t unknown : {0, -1, 12345}) {
    EXPECT_EQ(Engine.StartTask(unknown), download::kEngineUnknownTask);
    EXPECT_EQ(Engine.StopTask(unknown), download::kEngineUnknownTask);
    EXPECT_EQ(Engine.DeleteTask(unknown), download::kEngineUnknownTask);
    DownloadTaskRecord r{};
    EXPECT_NE(Engine.QueryTaskInfo(unknown, &r), 0);
    int32_t code = 0;
    EXPECT_NE(Engine.GetFailureDetail(unknown, &code), 0);
  }
  EXPECT_NE(Engine.QueryTaskInfo(1, nullptr), 0);
  EXPECT_EQ(Engine.IsTempFileExist(nullptr, 5), 0);
  EXPECT_NE(Engine.SetSpeedLimit(-1), 0);
}

struct LiarCase {
  const char* Label;
  std::string Reply;     // the server's whole answer to every request
  int32_t State;
  std::string FileContent;  // expected target content when finished
};

TEST_F(EngineTest, LyingServersNeverLeaveACorruptFile) {
  const std::string body(1500, 'x');
  const LiarCase cases[] = {
      {"more body than announced", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + body,
       download::kTaskFinished, std::string(1000, 'x')},
      {"less body than announced, every time",
       "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n" + body, download::kTaskFailed, ""},
      {"a part other than the one asked for",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-1599/5000\r\nContent-Length: 1500\r\n\r\n" + body,
       download::kTaskFailed, ""},
      {"a range beyond its own total",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1499/1000\r\nContent-Length: 1500\r\n\r\n" + body,
       download::kTaskFailed, ""},
  };
  int n = 0;
  for (const LiarCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TRawServer liar([&](const std::string&) { return c.Reply; });
    const std::string name = "liar" + std::to_string(++n);
    const int32_t id = Engine.StartNew(liar.Url("/f"), Folder, name);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Engine.WaitFor(id, 60s).State, c.State);
    if (c.State == download::kTaskFinished) {
      EXPECT_EQ(ReadFile(Folder + name), c.FileContent);
    } else {
      EXPECT_FALSE(fs::exists(Folder + name));
    }
  }
}

TEST_F(EngineTest, CallsBeforeInitFail) {
  Engine.Uninit();
  int32_t id = 0;
  EXPECT_EQ(Engine.Create(false, Server.Url("/x"), Folder, "n", &id), download::kEngineNotInitialised);
  EXPECT_NE(Engine.StartTask(1), 0);
  ASSERT_EQ(Engine.Init(0), 0) << "the engine starts again after uninit";
}

}  // namespace
}  // namespace mvgb::test
