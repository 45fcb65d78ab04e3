// The engine across processes: a process killed during a transfer leaves a partial file that
// a new process continues; a full disk ends a download with its failure code.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineLib.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "text/Json.h"

// Lets posix_spawn pass the test's own environment to the child.
extern char** environ;

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The child program with its standard output on a pipe.
class TChild {
 public:
  // The child's standard output is the pipe's write end and its copy of the read end is closed;
  // the parent then closes its write end so ReadLine sees end of file once the child exits. If the
  // pipe or the spawn fails, Started() is false.
  explicit TChild(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{TestProgramDir() + "download_child"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into all, which must stay alive until posix_spawn has returned.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    FOut = ::fdopen(fds[0], "r");
  }
  // Kills and reaps a child that is still running, so a failed assertion leaves no process behind.
  ~TChild() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      Wait();
    }
    if (FOut) std::fclose(FOut);
  }
  bool Started() const { return FPid > 0 && FOut; }
  /// The next line of output; empty at the end.
  std::string ReadLine() {
    char line[512];
    // fgets keeps at most 511 characters, so a longer line arrives in pieces; end of file or no
    // stream gives the empty string that ends readers' loops.
    return FOut && std::fgets(line, sizeof(line), FOut) ? std::string(line) : std::string();
  }
  void Kill() { ::kill(FPid, SIGKILL); }
  int Wait() {
    int status = 0;
    // FPid becomes -1 once reaped, so a later Kill, Wait or the destructor does not act on it
    // again; a death by SIGKILL (9) is reported as 128 + 9 = 137.
    if (FPid > 0 && ::waitpid(FPid, &status, 0) == FPid) FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
 private:
  pid_t FPid = -1;
  std::FILE* FOut = nullptr;
};

// How a child that downloads until its task ends finished: its exit code and its last line,
// "final <state> <code> <received> <exists>".
struct TFinal {
  int ExitCode = -1;
  bool Parsed = false;
  int State = 0, Code = 0, Exists = 1;
  long long Received = 0;
  std::string Line;
};

// Keeps only the last line before end of file, then reaps the child; Parsed is true only when all
// four fields of the final line were read.
TFinal RunToEnd(TChild& child) {
  TFinal f;
  for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) f.Line = line;
  f.ExitCode = child.Wait();
  f.Parsed = std::sscanf(f.Line.c_str(), "final %d %d %lld %d", &f.State, &f.Code, &f.Received, &f.Exists) == 4;
  return f;
}

TEST(EngineProcesses, AKilledProcessLeavesAPartialFileThatANewProcessContinues) {
  TTestHttpServer server;
  const std::string data = RandomBytes(4 << 20, 21);
  server.Serve("/game.zip", {.Data = data, .ETag = "\"g1\""});
  const std::string folder = NewTempDir("dl") + "/";
  const std::string target = folder + "game.zip";
  {
    TChild child({ProgramDir(), server.Url("/game.zip"), folder, "game.zip", "new", "512"});
    ASSERT_TRUE(child.Started());
    // Wait until the child has received a good part and recorded its progress.
    int64_t received = 0;
    bool recorded = false;
    // Each line must read "recv <bytes> state <state>"; a state of 10 or more means the task
    // ended, too early for the test.
    for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
      long long n = 0;
      int state = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "recv %lld state %d", &n, &state), 2) << line;
      ASSERT_LT(state, 10) << "the download ended before it could be interrupted";
      received = n;
      const auto record = text::ParseJson(ReadFile(target + ".mvdl.json"));
      // The progress record beside the target counts only when it holds the full size and a first
      // segment past 1 MiB.
      recorded = record && text::JsonInt(*record, "total") == static_cast<int64_t>(data.size()) &&
                 (*record)["segments"][0][1].get<int64_t>() > (1 << 20);
      // Stops reading once more than 1.5 MiB (3 << 19 = 1572864 bytes) arrived and the record
      // agrees, then kills the child mid-transfer.
      if (received > (3 << 19) && recorded) break;
    }
    ASSERT_TRUE(recorded);
    child.Kill();
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  }
  // After the kill only the partial data may exist, not the finished target file.
  EXPECT_FALSE(fs::exists(target));

  TEngineLib engine(ProgramDir());
  ASSERT_EQ(engine.Init(0), 0);
  EXPECT_TRUE(engine.TempFileExists(target));
  const int32_t id = engine.StartContinued(server.Url("/game.zip"), folder, "game.zip");
  ASSERT_NE(id, 0);
  const download::DownloadTaskRecord done = engine.WaitFor(id, 60s);
  ASSERT_EQ(done.State, download::kTaskFinished);
  // The new process must start from the recorded offset, and its last request must carry the ETag
  // in If-Range and get 206 Partial Content back.
  EXPECT_GT(int64_t{done.ResumedFrom}, 1 << 20) << "the new process continued where the record said";
  EXPECT_EQ(Sha256Hex(ReadFile(target)), Sha256Hex(data));
  const auto log = server.Requests();
  EXPECT_EQ(log.back().IfRange, "\"g1\"");
  EXPECT_EQ(log.back().Status, 206);
  EXPECT_FALSE(engine.TempFileExists(target));
  engine.Uninit();
}

struct DiskFullCase {
  const char* Label;
  // The case picks the chunked path, whose size the server does not announce.
  bool Chunked;  // without a size the disk fills up while writing; with one it is seen before
};

TEST(EngineProcesses, AFullDiskFailsWithCode10003) {
  TTestHttpServer server;
  server.Serve("/sized", {.Data = RandomBytes(2 << 20, 22), .ETag = "\"s\""});
  server.Serve("/chunked", {.Data = RandomBytes(2 << 20, 23), .Chunked = true});
  const DiskFullCase cases[] = {{"size announced", false}, {"size unknown", true}};
  for (const DiskFullCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string folder = NewTempDir("small") + "/";
    TChild child({ProgramDir(), server.Url(c.Chunked ? "/chunked" : "/sized"), folder, "f", "new", "0", "512k"});
    ASSERT_TRUE(child.Started());
    const TFinal f = RunToEnd(child);
    // Exit code 77 from the child means it could not set up the small file system, so the test is
    // skipped and does not fail.
    if (f.ExitCode == 77) GTEST_SKIP() << "this system does not let a test mount a small tmpfs";
    ASSERT_EQ(f.ExitCode, 0);
    ASSERT_TRUE(f.Parsed) << f.Line;
    EXPECT_EQ(f.State, download::kTaskFailed);
    EXPECT_EQ(f.Code, download::kFailDiskFull);
    EXPECT_EQ(f.Exists, 0) << "no target file";
    // The child is run with "512k", and no more than 512 KiB (524288 bytes) may be counted as
    // received.
    EXPECT_LE(f.Received, 512 << 10);
  }
}

TEST(EngineProcesses, AFileOver4GiBOnAFatFileSystemFailsWithCode10010) {
  TTestHttpServer server;
  // The server announces one byte over 4 GiB, so the FAT rule refuses the file before any data is
  // needed.
  server.Serve("/huge", {.ETag = "\"h\"", .ZeroSize = (4LL << 30) + 1});
  const std::string folder = NewTempDir("fat") + "/";
  TChild child({ProgramDir(), server.Url("/huge"), folder, "huge.bin", "new", "0", "fat"});
  ASSERT_TRUE(child.Started());
  const TFinal f = RunToEnd(child);
  if (f.ExitCode == 77) GTEST_SKIP() << "this system does not let a test mount a FAT file system (loop device, mkfs.vfat)";
  ASSERT_EQ(f.ExitCode, 0);
  ASSERT_TRUE(f.Parsed) << f.Line;
  EXPECT_EQ(f.State, download::kTaskFailed);
  EXPECT_EQ(f.Code, download::kFailFatFileTooLarge);
  EXPECT_EQ(f.Exists, 0);
}

}  // namespace
}  // namespace mvgb::test
