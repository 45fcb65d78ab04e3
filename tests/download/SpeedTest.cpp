// Speed modes: a cap shared by all tasks, a cap of 0 that moves nothing, unlimited, and the
// adaptive rule of the smart mode.
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "EngineLib.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "core/SpeedLimiter.h"

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SpeedTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Engine.Loaded());
    ASSERT_EQ(Engine.Init(0), 0);
    Folder = NewTempDir("dl") + "/";
    Server.Serve("/a", {.Data = RandomBytes(16 << 20, 31), .ETag = "\"a\""});
    Server.Serve("/b", {.Data = RandomBytes(16 << 20, 32), .ETag = "\"b\""});
  }
  void TearDown() override { Engine.Uninit(); }
  int64_t Received(int32_t id) { return Engine.Query(id).ReceivedSize; }

  TEngineLib Engine{ProgramDir()};
  TTestHttpServer Server;
  std::string Folder;
};

TEST_F(SpeedTest, ACustomCapHoldsTheCombinedRateOfTwoTasks) {
  constexpr int32_t kLimitKBps = 1000;
  ASSERT_EQ(Engine.SetSpeedLimitMode(download::kSpeedCustom), 0);
  ASSERT_EQ(Engine.SetSpeedLimit(kLimitKBps), 0);
  const int32_t a = Engine.StartNew(Server.Url("/a"), Folder, "a");
  const int32_t b = Engine.StartNew(Server.Url("/b"), Folder, "b");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  std::this_thread::sleep_for(1s);  // both connected and flowing
  const auto t0 = Clock::now();
  const int64_t a0 = Received(a);
  const int64_t b0 = Received(b);
  std::this_thread::sleep_for(4s);
  const int64_t a1 = Received(a);
  const int64_t b1 = Received(b);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double rate = static_cast<double>((a1 - a0) + (b1 - b0)) / seconds;
  EXPECT_NEAR(rate, kLimitKBps * 1024.0, kLimitKBps * 1024.0 * 0.10);
  std::printf("combined %.0f B/s (a %lld, b %lld)\n", rate, static_cast<long long>(a1 - a0), static_cast<long long>(b1 - b0));
  EXPECT_GT(a1 - a0, 0) << "both tasks share the cap";
  EXPECT_GT(b1 - b0, 0);
  EXPECT_LT(Engine.Query(a).State, 3);
}

TEST_F(SpeedTest, ACapOfZeroMovesNoBytes) {
  ASSERT_EQ(Engine.SetSpeedLimitMode(download::kSpeedCustom), 0);
  ASSERT_EQ(Engine.SetSpeedLimit(0), 0);
  const int32_t a = Engine.StartNew(Server.Url("/a"), Folder, "a");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Received(a), 0);
  EXPECT_LT(Engine.Query(a).State, 3) << "the task waits, it does not fail";

  // Lowered to 0 during a transfer: the flow stops.
  ASSERT_EQ(Engine.SetSpeedLimit(300), 0);
  Engine.WaitFor(a, 30s, [](const download::DownloadTaskRecord& r) { return r.ReceivedSize > 100000; });
  ASSERT_EQ(Engine.SetSpeedLimit(0), 0);
  std::this_thread::sleep_for(300ms);
  const int64_t settled = Received(a);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Received(a), settled);
  EXPECT_EQ(Engine.StopTask(a), 0);
  EXPECT_EQ(Engine.Query(a).State, download::kTaskStopped);
}

TEST_F(SpeedTest, ModeOneLiftsTheCap) {
  ASSERT_EQ(Engine.SetSpeedLimitMode(download::kSpeedCustom), 0);
  ASSERT_EQ(Engine.SetSpeedLimit(100), 0);  // 16 MiB would take almost three minutes
  const int32_t a = Engine.StartNew(Server.Url("/a"), Folder, "a");
  Engine.WaitFor(a, 30s, [](const download::DownloadTaskRecord& r) { return r.ReceivedSize > 0; });
  ASSERT_EQ(Engine.CancelSpeedLimit(), 0);
  ASSERT_EQ(Engine.SetSpeedLimitMode(download::kSpeedUnlimited), 0);
  EXPECT_EQ(Engine.WaitFor(a, 60s).State, download::kTaskFinished);
}

TEST(SmartRule, CapsAtFourFifthsOfWhatTheLineGaveInTheMeasuringSeconds) {
  download::TSmartRule rule;
  const int64_t line = 10 << 20;
  // Three measuring seconds without a cap, then seventeen capped seconds.
  EXPECT_EQ(rule.OnSecond(line / 2), -1);
  EXPECT_EQ(rule.OnSecond(line), -1);
  EXPECT_EQ(rule.OnSecond(line), line * 8 / 10);
  for (int s = 3; s < download::TSmartRule::kCycleSeconds - 1; ++s) EXPECT_EQ(rule.OnSecond(line * 8 / 10), line * 8 / 10);
  // A new cycle measures again: the line got slower, so does the cap.
  EXPECT_EQ(rule.OnSecond(line * 8 / 10), -1);
  EXPECT_EQ(rule.OnSecond(line / 4), -1);
  EXPECT_EQ(rule.OnSecond(line / 4), -1);
  EXPECT_EQ(rule.OnSecond(line / 4), line / 4 * 8 / 10);
}

TEST(SmartRule, AnIdleLineIsNotCapped) {
  download::TSmartRule idle;
  for (int s = 0; s < 2 * download::TSmartRule::kCycleSeconds; ++s) EXPECT_EQ(idle.OnSecond(1000), -1);
}

}  // namespace
}  // namespace mvgb::test
