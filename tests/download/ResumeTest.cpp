// Continuing a download: what a progress record left on the disk may claim, when the server's
// answer lets parts be joined, and what a body of unannounced length is worth.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "EngineLib.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;
using download::DownloadTaskRecord;
namespace fs = std::filesystem;

// Each test gets the engine initialised with 0, a local HTTP server and its own temporary folder.
// TearDown uninitialises the engine after every test.
class ResumeTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp stops the test before its body when the library did not load or
    // init answered nonzero.
    ASSERT_TRUE(Engine.Loaded());
    ASSERT_EQ(Engine.Init(0), 0);
    // The trailing slash lets every path below be built as Folder + name.
    Folder = NewTempDir("resume") + "/";
  }
  void TearDown() override { Engine.Uninit(); }

  TEngineLib Engine{ProgramDir()};
  TTestHttpServer Server;
  std::string Folder;
};

// ---- progress records left by an earlier task ----

constexpr int64_t kSize = 2 << 20;
// kSize is 2 << 20 = 2097152 bytes, so kHalf is 1048576. The literal records further down use
// these same two numbers.
constexpr int64_t kHalf = kSize / 2;

// One progress record and the partial file beside it, both written to disk before the continued
// task starts.
struct RecordCase {
  const char* Label;
  std::string Record;      // the progress file
  int64_t PartialSize;     // the partial file: the right bytes up to `RightBytes`, zeros after
  // Clipped to kSize when the partial is built. A PartialSize below it cuts the right bytes short
  // as well.
  int64_t RightBytes;
  // When false, the task must report ResumedFrom 0.
  bool Continues = false;  // the record is sound: the task keeps what it holds
};

// Builds a record with the strong ETag "r1", the same one the server sends for /r, and total kSize
// unless told otherwise. For example, Record("[" + Part(0, kHalf, kHalf) + "]") gives
// {"url":"","etag":"\"r1\"","lastModified":"","total":2097152,"segments":[[0,1048576,1048576]]}.
std::string Record(const std::string& segments, int64_t total = kSize) {
  return R"({"url":"","etag":"\"r1\"","lastModified":"","total":)" + std::to_string(total) +
         R"(,"segments":)" + segments + "}";
}

// One segment written as [begin,next,end], where next is where writing goes on. Part(0, kHalf,
// kHalf) is a fully written first half, and Part(kHalf, kHalf, kSize) is a second half with
// nothing written yet.
std::string Part(int64_t begin, int64_t next, int64_t end) {
  return "[" + std::to_string(begin) + "," + std::to_string(next) + "," + std::to_string(end) + "]";
}

// Whatever the record claims, the task must finish with exactly the served bytes, count each byte
// once and remove both the partial and the record. Only cases marked Continues may keep bytes.
TEST_F(ResumeTest, EveryProgressRecordEndsInTheExactFile) {
  const std::string data = RandomBytes(kSize, 41);
  Server.Serve("/r", {.Data = data, .ETag = "\"r1\""});
  // Three records are sound: the half-written one, the one with every part done and the one that
  // lists its tail first. Each of the others breaks one rule, such as a gap, an overlap, an empty
  // part, an end past the total or the file, unknown lengths, no strong validator, a non-integral
  // total or unparsable JSON. All of these must be thrown away.
  const RecordCase cases[] = {
      {"sound record: half written", Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf, kHalf, kSize) + "]"),
       kSize, kHalf, true},
      {"gap between the parts",
       Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf + 65536, kHalf + 65536, kSize) + "]"), kSize, kHalf},
      {"overlapping parts",
       Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf - 65536, kHalf - 65536, kSize) + "]"), kSize, kHalf},
      {"every part done", Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf, kSize, kSize) + "]"), kSize, kSize,
       true},
      {"parts out of order (a split adds its tail last)",
       Record("[" + Part(kHalf, kHalf, kSize) + "," + Part(0, kHalf, kHalf) + "]"), kSize, kHalf, true},
      {"parts short of the total", Record("[" + Part(0, kHalf, kHalf) + "]"), kHalf, kHalf},
      {"a part beyond the total", Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf, kHalf, kSize + 1) + "]"),
       kSize, kHalf},
      {"a total beyond the file", Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf, kHalf, kSize + 4096) + "]",
                                         kSize + 4096),
       kSize + 4096, kHalf},
      {"two parts of unknown length", Record("[" + Part(0, kHalf, -1) + "," + Part(kHalf, kHalf, -1) + "]", -1),
       kHalf, kHalf},
      {"an empty part", Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf, kHalf, kHalf) + "," +
                               Part(kHalf, kHalf, kSize) + "]"),
       kSize, kHalf},
      {"split file of another size than its parts",
       Record("[" + Part(0, kHalf, kHalf) + "," + Part(kHalf, kHalf + 4096, kSize) + "]"), kHalf + 4096, kHalf},
      {"single stream longer than the file", Record("[" + Part(0, kHalf, kSize) + "]"), kSize + 100, kHalf},
      {"single stream beyond the partial file", Record("[" + Part(0, kHalf, kSize) + "]"), kHalf - 100, kHalf - 100},
      {"garbage", "{\"segments\": [[0, 1", kHalf, kHalf},
      {"no validator", R"({"url":"","etag":"","lastModified":"","total":2097152,"segments":[[0,1048576,2097152]]})",
       kHalf, kHalf},
      {"a total that is no whole number",
       R"({"url":"","etag":"\"r1\"","lastModified":"","total":-1e300,"segments":[[0,1048576,-1]]})", kHalf, kHalf},
  };
  // Numbers the files rec1, rec2, … so that each case works on its own files in the shared folder.
  int n = 0;
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string name = "rec" + std::to_string(++n);
    // The partial holds correct bytes up to RightBytes and zeros up to PartialSize. For "a total
    // beyond the file" that is kHalf right bytes, then zeros up to kSize + 4096.
    std::string partial = data.substr(0, static_cast<size_t>(std::min(c.RightBytes, kSize)));
    partial.resize(static_cast<size_t>(c.PartialSize), '\0');
    // The partial is <name>.mvdl and its record is <name>.mvdl.json. The finished file is plain
    // <name>, and neither of the other two may remain.
    WriteFile(Folder + name + ".mvdl", partial);
    WriteFile(Folder + name + ".mvdl.json", c.Record);
    const int32_t id = Engine.StartContinued(Server.Url("/r"), Folder, name);
    // An id of 0 means the engine refused to create the task.
    ASSERT_NE(id, 0);
    const DownloadTaskRecord done = Engine.WaitFor(id, 30s);
    EXPECT_EQ(done.State, download::kTaskFinished) << "state " << done.State << ", failure " << done.FailureCode;
    // A case that did not finish skips the checks that need a finished file and goes on to the
    // next case.
    if (done.State != download::kTaskFinished) continue;
    EXPECT_EQ(int64_t{done.TotalSize}, kSize);
    // Bytes kept from the partial and bytes fetched again must add up to exactly kSize, never
    // more.
    EXPECT_EQ(int64_t{done.ReceivedSize}, kSize) << "every byte counted once";
    if (c.Continues) {
      // The kept bytes cover at least the half that the sound records mark as written.
      EXPECT_GE(int64_t{done.ResumedFrom}, kHalf);
    } else {
      EXPECT_EQ(int64_t{done.ResumedFrom}, 0) << "started over";
    }
    EXPECT_EQ(Sha256Hex(ReadFile(Folder + name)), Sha256Hex(data));
    EXPECT_FALSE(fs::exists(Folder + name + ".mvdl"));
    EXPECT_FALSE(fs::exists(Folder + name + ".mvdl.json"));
    EXPECT_EQ(Engine.DeleteTask(id), 0);
  }
}

// ---- joining parts of a changed file ----

struct VersionCase {
  const char* Label;
  TServedFile First;   // served while the first task runs (slowly)
  TServedFile Second;  // served to the continuing task; its Data is set by the test
  // When true, the second version has the same bytes, and the test checks the continuation's first
  // request instead of ResumedFrom.
  bool SameData = false;
};

// A first task downloads the old version slowly and is stopped partway. The path is then served
// anew, and a continued task must end with exactly the new bytes. Joining is allowed only on a
// strong validator match, which none of these answers gives: the first sends 206 with no validator
// and ignores If-Range, the second has a weak ETag, and the third has a Last-Modified equal to its
// Date.
TEST_F(ResumeTest, PartsAreJoinedOnlyWhenAStrongValidatorMatched) {
  const std::string jan = "Mon, 01 Jan 2024 00:00:00 GMT";
  const VersionCase cases[] = {
      {"changed file answered in parts without any validator, If-Range ignored",
       {.ETag = "\"v1\""}, {.HonourIfRange = false}},
      {"weak ETag and an unchanged date",
       {.ETag = "W/\"w\"", .LastModified = jan}, {.ETag = "W/\"w\"", .LastModified = jan}},
      {"a date no older than the answer's own Date",
       {.LastModified = jan, .Date = jan}, {.LastModified = jan, .Date = jan}},
      {"the same file answered whole to a range",
       {.ETag = "\"s\""}, {.ETag = "\"s\"", .Ranges = false}, true},
  };
  int n = 0;
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string path = "/v" + std::to_string(++n);
    // Seeds 300 + n and 400 + n differ, so the two versions differ unless SameData is set.
    const std::string oldData = RandomBytes(2 << 20, 300 + n);
    const std::string newData = c.SameData ? oldData : RandomBytes(2 << 20, 400 + n);
    TServedFile first = c.First;
    first.Data = oldData;
    // At 1 MiB/s the 2 MiB file takes about two seconds, long enough to stop the task partway.
    first.BytesPerSecond = 1 << 20;
    Server.Serve(path, first);
    const int32_t running = Engine.StartNew(Server.Url(path), Folder, path.substr(1));
    // Waits until more than 400000 bytes have arrived, or for at most 30 s. The next two lines
    // check that the stop worked and that something arrived.
    Engine.WaitFor(running, 30s, [](const DownloadTaskRecord& r) { return r.ReceivedSize > 400000; });
    ASSERT_EQ(Engine.StopTask(running), 0);
    ASSERT_GT(int64_t{Engine.Query(running).ReceivedSize}, 0);
    TServedFile second = c.Second;
    second.Data = newData;
    // Serve replaces the file at the same path and resets its counters of drops and broken ends.
    Server.Serve(path, second);
    // Requests logged from this point on belong to the continued task, and log[before] is its
    // first.
    const size_t before = Server.Requests().size();
    const int32_t id = Engine.StartContinued(Server.Url(path), Folder, path.substr(1));
    const DownloadTaskRecord done = Engine.WaitFor(id, 30s);
    ASSERT_EQ(done.State, download::kTaskFinished) << "failure " << done.FailureCode;
    EXPECT_EQ(int64_t{done.ReceivedSize}, static_cast<int64_t>(newData.size()));
    EXPECT_EQ(Sha256Hex(ReadFile(Folder + path.substr(1))), Sha256Hex(newData)) << "never a mix";
    if (!c.SameData) {
      EXPECT_EQ(int64_t{done.ResumedFrom}, 0) << "nothing of the old version counted";
    } else {
      const auto log = Server.Requests();
      ASSERT_GT(log.size(), before);
      EXPECT_NE(log[before].Range, "") << "the continuation asked for a range";
      // The server answered the range with a whole 200, which the engine must take by starting
      // over; the hash check above shows the result is still exact.
      EXPECT_EQ(log[before].Status, 200);
    }
  }
}

// ---- a part whose bytes all arrived over a connection that then failed ----

// The answer to a range request of `data` (strong ETag "r1"); a broken one promises five bytes
// more than the range in Content-Length and ends after the range's last byte.
std::string RangeAnswer(const std::string& request, const std::string& data, bool broken) {
  long long first = 0;
  long long last = static_cast<long long>(data.size()) - 1;
  const size_t at = request.find("Range: bytes=");
  // Without a Range line the whole data is answered, still as a 206. With "bytes=A-" only first is
  // read, and last stays at the data's end.
  if (at != std::string::npos) std::sscanf(request.c_str() + at, "Range: bytes=%lld-%lld", &first, &last);
  // For "bytes=1048576-" on 2097152 bytes the body runs from 1048576 to 2097151, and Content-Range
  // reads bytes 1048576-2097151/2097152.
  const std::string body = data.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
  return "HTTP/1.1 206 Partial Content\r\nETag: \"r1\"\r\nContent-Range: bytes " + std::to_string(first) + "-" +
         std::to_string(last) + "/" + std::to_string(data.size()) +
         "\r\nContent-Length: " + std::to_string(body.size() + (broken ? 5 : 0)) + "\r\n\r\n" + body;
}

struct BrokenEndCase {
  const char* Label;
  // Answers numbered below this count are broken, and every later answer is clean.
  int BrokenAnswers;  // the first answers that end in an error after the last byte
  // When false, the task must fail and leave no final file.
  bool Finished;
};

// The record describes one stream with kHalf written. A broken answer still carries every missing
// byte but announces five more, so the part may be closed only by a clean answer. If every answer
// breaks, the task must fail.
TEST_F(ResumeTest, APartWhoseConnectionFailedAfterItsLastByteEndsOnlyByACleanAnswer) {
  const std::string data = RandomBytes(kSize, 51);
  const BrokenEndCase cases[] = {
      {"the next answer is whole", 1, true},
      {"every answer breaks", 1000, false},
  };
  int n = 0;
  for (const BrokenEndCase& c : cases) {
    SCOPED_TRACE(c.Label);
    std::atomic<int> answers{0};
    // answers++ counts every request, so with BrokenAnswers 1 only the first answer breaks and the
    // second is clean.
    TRawServer server(
        [&](const std::string& request) { return RangeAnswer(request, data, answers++ < c.BrokenAnswers); });
    const std::string name = "broken" + std::to_string(++n);
    WriteFile(Folder + name + ".mvdl", data.substr(0, kHalf));
    WriteFile(Folder + name + ".mvdl.json", Record("[" + Part(0, kHalf, kSize) + "]"));
    const int32_t id = Engine.StartContinued(server.Url("/b"), Folder, name);
    ASSERT_NE(id, 0);
    const DownloadTaskRecord r = Engine.WaitFor(id, 30s);
    if (c.Finished) {
      EXPECT_EQ(r.State, download::kTaskFinished) << "state " << r.State << ", failure " << r.FailureCode;
      if (r.State != download::kTaskFinished) continue;
      EXPECT_EQ(ReadFile(Folder + name), data);
      // At least two answers took place: the broken one and the clean one that confirmed the end.
      EXPECT_GE(answers.load(), 2) << "the part's end came with a clean answer";
    } else {
      EXPECT_EQ(r.State, download::kTaskFailed) << "never finished, never left working";
      EXPECT_FALSE(fs::exists(Folder + name));
    }
  }
}

// A connection beside another one wrote its part's last bytes, then its answer broke off after
// the other connection had ended: the part is confirmed by a clean answer for its last byte, and
// the task finishes.
TEST_F(ResumeTest, APartEndedByABrokenAnswerBesideOtherConnectionsIsConfirmedToo) {
  // Two parts each lack their tail. The first misses 150 KiB before kHalf, and the second misses
  // the last 200 KiB. At 1 MiB/s the first part should finish before the second. The server breaks
  // answers for ranges that begin at brokenFrom after their last byte, so the second part must be
  // confirmed while no other connection is left.
  const std::string data = RandomBytes(kSize, 52);
  const int64_t firstNext = kHalf - (150 << 10);  // the first connection's part ends first
  // Answers to ranges that start exactly here end with a broken connection after their last byte.
  const int64_t brokenFrom = kSize - (200 << 10);
  Server.Serve("/c", {.Data = data, .ETag = "\"r1\"", .BrokenEndFrom = brokenFrom, .BytesPerSecond = 1 << 20});
  std::string partial = data;
  std::fill(partial.begin() + firstNext, partial.begin() + kHalf, '\0');
  // The partial holds zeros exactly where the record says bytes are still missing.
  std::fill(partial.begin() + brokenFrom, partial.end(), '\0');
  WriteFile(Folder + "c.mvdl", partial);
  WriteFile(Folder + "c.mvdl.json", Record("[" + Part(0, firstNext, kHalf) + "," + Part(kHalf, brokenFrom, kSize) + "]"));
  const int32_t id = Engine.StartContinued(Server.Url("/c"), Folder, "c");
  ASSERT_NE(id, 0);
  const DownloadTaskRecord r = Engine.WaitFor(id, 30s);
  ASSERT_EQ(r.State, download::kTaskFinished) << "state " << r.State << ", failure " << r.FailureCode;
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "c")), Sha256Hex(data));
  EXPECT_GE(Server.PeakConcurrent("/c"), 2) << "the two parts were fetched at once";
  const std::string lastByte = std::to_string(kSize - 1);
  // The last request asks for byte 2097151 alone, the confirmation of the broken part's end.
  EXPECT_EQ(Server.Requests().back().Range, "bytes=" + lastByte + "-" + lastByte);
}

// A server that sent a part and then sends only the whole file, to a connection that is the
// task's only one: the download starts over as one stream.
TEST_F(ResumeTest, TheWholeFileForARangeToATaskWithOneConnectionStartsItOver) {
  const std::string data = RandomBytes(kSize, 53);
  std::atomic<int> ranged{0};
  TRawServer server([&](const std::string& request) {
    // ranged counts every range request, but only the first gets a 206. Every later request,
    // ranged or not, gets the whole file as a 200.
    if (request.find("Range: bytes=") != std::string::npos && ranged++ == 0) return RangeAnswer(request, data, false);
    return "HTTP/1.1 200 OK\r\nETag: \"r1\"\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(data.size()) +
           "\r\n\r\n" + data;
  });
  // The first part lacks its last 4096 bytes, and the second part has nothing written.
  const int64_t firstNext = kHalf - 4096;
  std::string partial = data.substr(0, static_cast<size_t>(firstNext));
  partial.resize(static_cast<size_t>(kSize), '\0');
  WriteFile(Folder + "w.mvdl", partial);
  WriteFile(Folder + "w.mvdl.json", Record("[" + Part(0, firstNext, kHalf) + "," + Part(kHalf, kHalf, kSize) + "]"));
  const int32_t id = Engine.StartContinued(server.Url("/w"), Folder, "w");
  ASSERT_NE(id, 0);
  const DownloadTaskRecord r = Engine.WaitFor(id, 30s);
  ASSERT_EQ(r.State, download::kTaskFinished) << "state " << r.State << ", failure " << r.FailureCode;
  // After starting over, each byte is counted once, so the total is exactly kSize.
  EXPECT_EQ(int64_t{r.ReceivedSize}, kSize);
  EXPECT_EQ(Sha256Hex(ReadFile(Folder + "w")), Sha256Hex(data));
  EXPECT_GE(ranged.load(), 2) << "the second part was asked for";
}

// ---- validators that would break the request ----

TEST_F(ResumeTest, AValidatorNeverAddsALineToTheRequest) {
  // The first record's ETag carries CR LF plus a header line, and the second's Last-Modified
  // carries a lone CR plus one. The task must still finish with the exact data, and no request may
  // contain that header.
  const std::string data = RandomBytes(kSize, 61);
  const std::string records[] = {
      R"({"url":"","etag":"\"r1\"\r\nX-Injected: 1","lastModified":"","total":2097152,)"
      R"("segments":[[0,1048576,2097152]]})",
      R"({"url":"","etag":"","lastModified":"Mon, 01 Jan 2024 00:00:00 GMT\rX-Injected: 1","total":2097152,)"
      R"("segments":[[0,1048576,2097152]]})",
  };
  int n = 0;
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    // The server thread appends to requests while the test thread reads them after WaitFor, so the
    // lock guards both sides.
    std::mutex lock;
    std::vector<std::string> requests;
    TRawServer server([&](const std::string& request) {
      std::lock_guard guard(lock);
      requests.push_back(request);
      return RangeAnswer(request, data, false);
    });
    const std::string name = "inject" + std::to_string(++n);
    WriteFile(Folder + name + ".mvdl", data.substr(0, kHalf));
    WriteFile(Folder + name + ".mvdl.json", record);
    const int32_t id = Engine.StartContinued(server.Url("/i"), Folder, name);
    ASSERT_NE(id, 0);
    const DownloadTaskRecord r = Engine.WaitFor(id, 30s);
    EXPECT_EQ(r.State, download::kTaskFinished) << "failure " << r.FailureCode;
    EXPECT_EQ(ReadFile(Folder + name), data);
    std::lock_guard guard(lock);
    ASSERT_FALSE(requests.empty());
    for (const std::string& request : requests) EXPECT_EQ(request.find("X-Injected"), std::string::npos) << request;
  }
}

// ---- bodies of unannounced length ----

struct CutCase {
  const char* Label;
  std::string Reply;
  // When true, the raw server closes with RST after its reply instead of shutting the connection
  // down in order.
  bool Reset;
  bool Finished;
};

// The "close" answer has no length, so only an orderly close can end its body. The chunked answer
// declares one chunk of 0xbb8 = 3000 bytes but sends 1000 and no final chunk, so it can never end
// cleanly.
TEST_F(ResumeTest, ABodyOfUnannouncedLengthIsFlaggedAndAnErrorNeverSucceeds) {
  const std::string body(3000, 'b');
  const std::string close = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nbb8\r\n";
  const CutCase cases[] = {
      {"body ended by an orderly close", close + body, false, true},
      {"connection reset in the body", close + body, true, false},
      {"chunked body cut off", chunked + body.substr(0, 1000), false, false},
      {"chunked body reset", chunked + body.substr(0, 1000), true, false},
  };
  int n = 0;
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Every request gets the same Reply, and the whole Reply is sent before the close or the
    // reset.
    TRawServer server([&](const std::string&) { return c.Reply; }, c.Reset);
    const std::string name = "cut" + std::to_string(++n);
    const int32_t id = Engine.StartNew(server.Url("/f"), Folder, name);
    ASSERT_NE(id, 0);
    std::set<int32_t> states;
    // states keeps every State the predicate saw, and waiting stops once State reaches 10 or more.
    const DownloadTaskRecord r = Engine.WaitFor(id, 60s, [&](const DownloadTaskRecord& rec) {
      states.insert(rec.State);
      return rec.State >= 10;
    });
    // states is a set, so the count is 0 or 1. A failing case must never show the finished state,
    // not even briefly before it fails.
    EXPECT_EQ(states.count(download::kTaskFinished), c.Finished ? 1u : 0u);
    if (c.Finished) {
      EXPECT_EQ(ReadFile(Folder + name), body);
      EXPECT_EQ(r.Flags & download::kTaskLengthUnannounced, download::kTaskLengthUnannounced)
          << "the record says the length came from the end of the connection";
    } else {
      EXPECT_EQ(r.State, download::kTaskFailed);
      EXPECT_FALSE(fs::exists(Folder + name));
    }
  }
  // A body of announced length carries no such mark.
  Server.Serve("/known", {.Data = body});
  const int32_t id = Engine.StartNew(Server.Url("/known"), Folder, "known");
  const DownloadTaskRecord r = Engine.WaitFor(id, 30s);
  ASSERT_EQ(r.State, download::kTaskFinished);
  EXPECT_EQ(r.Flags & download::kTaskLengthUnannounced, 0);
}

}  // namespace
}  // namespace mvgb::test
