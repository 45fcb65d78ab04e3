// EnsureDownloadEngine and ApplySpeedMode: loading on demand, retrying, and the calls made of
// the engine (seen through a recording stand-in library and through the real engine).
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EngineLib.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "download/DownloadEngine.h"

namespace mvgb::test {
namespace {

namespace fs = std::filesystem;
using download::TDownloadEngineBinding;
using namespace std::chrono_literals;

// Returns the three values it was built with, so a test decides the mode and the download and
// upload limits that the binding reads when it sets up a newly loaded engine.
class TSettings : public download::ISpeedSettings {
 public:
  TSettings(int32_t mode, int32_t down, int32_t up) : FMode(mode), FDown(down), FUp(up) {}
  int32_t GetSpeedLimitMode() override { return FMode; }
  int32_t GetSpeedLimitDown() override { return FDown; }
  int32_t GetSpeedLimitUp() override { return FUp; }
 private:
  int32_t FMode, FDown, FUp;
};

// Gives each test a fresh folder holding a copy of the recording library. MVGB_RECORDER_LOG points
// it at that folder's calls.log. MVGB_RECORDER_INIT is cleared so that a failing init left set by
// an earlier test cannot leak into the next one.
class RecordedBinding : public testing::Test {
 protected:
  void SetUp() override {
    Folder = NewTempDir("engine") + "/";
    fs::copy_file(TestProgramDir() + "recorder/libdownload_engine.so", Folder + "libdownload_engine.so");
    Log = Folder + "calls.log";
    setenv("MVGB_RECORDER_LOG", Log.c_str(), 1);
    unsetenv("MVGB_RECORDER_INIT");
  }
  // Reads the log line by line and then deletes it, so the next call returns only the engine calls
  // made after this one.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(Log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(Log);
    return lines;
  }
  std::string Folder;
  std::string Log;
};

using Calls = std::vector<std::string>;

// A binding whose folder has no library fails without giving up. Once the real library is copied
// in, the same binding loads it on the next Ensure. A further Ensure returns true on the already
// loaded engine.
TEST(EnsureDownloadEngine, WithoutTheLibraryIsFalseAndTriesAgainLater) {
  const std::string folder = NewTempDir("empty") + "/";
  TDownloadEngineBinding binding(folder);
  EXPECT_FALSE(binding.Ensure(nullptr));
  EXPECT_FALSE(binding.ApplySpeedMode(1, 0, 0)) << "nothing loaded";
  EXPECT_EQ(binding.Api(), nullptr);
  fs::copy_file(ProgramDir() + "libdownload_engine.so", folder + "libdownload_engine.so");
  EXPECT_TRUE(binding.Ensure(nullptr));
  ASSERT_NE(binding.Api(), nullptr);
  EXPECT_TRUE(binding.Ensure(nullptr)) << "already loaded";
  binding.Uninit();
}

TEST(EnsureDownloadEngine, AFileThatIsNoLibraryIsFalse) {
  const std::string folder = NewTempDir("bad") + "/";
  WriteFile(folder + "libdownload_engine.so", "not a library");
  TDownloadEngineBinding binding(folder);
  EXPECT_FALSE(binding.Ensure(nullptr));
}

struct StoredModeCase {
  int32_t Mode;
  Calls Expected;
};

// Shows how each stored mode is passed to the engine. Mode 0 sends the down limit (300) and the up
// limit (40, given twice). Modes 1 and 3 send only the mode. Mode 100 goes out as mode 0 with both
// limits 0. Mode 7 sends nothing after init, yet Ensure still reports success.
TEST_F(RecordedBinding, EnsureAppliesTheStoredSpeedMode) {
  const StoredModeCase cases[] = {
      {0, {"init 0", "cancel_speed_limit", "set_speed_limit_mode 0", "set_speed_limit 300",
           "set_upload_speed_limit 40 40"}},
      {1, {"init 0", "cancel_speed_limit", "set_speed_limit_mode 1"}},
      {3, {"init 0", "cancel_speed_limit", "set_speed_limit_mode 3"}},
      {100, {"init 0", "cancel_speed_limit", "set_speed_limit_mode 0", "set_speed_limit 0",
             "set_upload_speed_limit 0 0"}},
      {7, {"init 0"}},
  };
  for (const StoredModeCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    TDownloadEngineBinding binding(Folder);
    TSettings settings(c.Mode, 300, 40);
    EXPECT_TRUE(binding.Ensure(&settings));
    EXPECT_EQ(TakeCalls(), c.Expected);
    EXPECT_TRUE(binding.Ensure(&settings));
    EXPECT_EQ(TakeCalls(), Calls{}) << "a loaded engine is not set up again";
  }
}

// The limit of -1 still produces all four calls before ApplySpeedMode reports false. The double
// Uninit leaves a single "uninit" line in the log.
TEST_F(RecordedBinding, ApplySpeedModeCallsTheEngineInOrder) {
  TDownloadEngineBinding binding(Folder);
  ASSERT_TRUE(binding.Ensure(nullptr));
  TakeCalls();
  EXPECT_TRUE(binding.ApplySpeedMode(0, 512, 64));
  EXPECT_EQ(TakeCalls(), (Calls{"cancel_speed_limit", "set_speed_limit_mode 0", "set_speed_limit 512",
                                "set_upload_speed_limit 64 64"}));
  EXPECT_TRUE(binding.ApplySpeedMode(3, 512, 64));
  EXPECT_EQ(TakeCalls(), (Calls{"cancel_speed_limit", "set_speed_limit_mode 3"}));
  EXPECT_FALSE(binding.ApplySpeedMode(0, -1, 0)) << "the engine refused the limit";
  binding.Uninit();
  binding.Uninit();
  EXPECT_EQ(TakeCalls(), (Calls{"cancel_speed_limit", "set_speed_limit_mode 0", "set_speed_limit -1",
                                "set_upload_speed_limit 0 0", "uninit"}));
}

// While MVGB_RECORDER_INIT is set, init fails in the recorder. Ensure then skips every speed call
// and leaves nothing usable, so ApplySpeedMode also fails. Once the variable is cleared, the next
// Ensure calls init again and applies mode 1.
TEST_F(RecordedBinding, AFailedInitIsTriedAgainByTheNextCall) {
  setenv("MVGB_RECORDER_INIT", "6", 1);
  TDownloadEngineBinding binding(Folder);
  TSettings settings(1, 0, 0);
  EXPECT_FALSE(binding.Ensure(&settings));
  EXPECT_EQ(TakeCalls(), Calls{"init 0"}) << "no speed setting for an engine that is not ready";
  EXPECT_FALSE(binding.ApplySpeedMode(1, 0, 0));
  unsetenv("MVGB_RECORDER_INIT");
  EXPECT_TRUE(binding.Ensure(&settings));
  EXPECT_EQ(TakeCalls(), (Calls{"init 0", "cancel_speed_limit", "set_speed_limit_mode 1"}));
}

// TEngineLib reaches the same loaded engine as the binding, so the download it starts is held to
// the binding's mode. With mode 100 the 1 MiB file gets no bytes. Switching to mode 1 lets it
// finish within 30 s with the served content.
TEST(ApplySpeedMode, ForbidDownloadsStopsTheRealEngineAndModeOneLetsItGo) {
  TTestHttpServer server;
  const std::string data = RandomBytes(1 << 20, 3);
  server.Serve("/f", {.Data = data, .ETag = "\"e\""});
  TDownloadEngineBinding binding(ProgramDir());
  TSettings forbid(100, 0, 0);
  ASSERT_TRUE(binding.Ensure(&forbid));
  ASSERT_NE(binding.Api(), nullptr);
  TEngineLib engine(ProgramDir());  // the same library, loaded once in the process
  const std::string folder = NewTempDir("dl") + "/";
  const int32_t id = engine.StartNew(server.Url("/f"), folder, "f");
  ASSERT_NE(id, 0);
  // The server is answering: its bytes wait on the connection while the engine goes round.
  ASSERT_TRUE(WaitUntil([&] { return server.BytesSent() > 0; }));
  // The server has already sent bytes and the loop has turned once, so a zero count means the
  // engine is holding the transfer back.
  engine.TurnTransferLoop();
  EXPECT_EQ(int64_t{engine.Query(id).ReceivedSize}, 0);
  EXPECT_TRUE(binding.ApplySpeedMode(1, 0, 0));
  EXPECT_EQ(engine.WaitFor(id, 30s).State, download::kTaskFinished);
  EXPECT_EQ(ReadFile(folder + "f"), data);
  binding.Uninit();
}

}  // namespace
}  // namespace mvgb::test
