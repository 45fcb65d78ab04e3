// Speed modes: a cap shared by all tasks, a cap of 0 that moves nothing, unlimited, and the
// adaptive rule of the smart mode.
#include <cstdio>

#include <gtest/gtest.h>

#include "EngineLib.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "core/SpeedLimiter.h"
#include "core/TransferEngine.h"
#include "core/UrlText.h"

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

// What two tasks move together never exceeds the cap over the time it took, and both move.
// (How close to the cap a transfer gets is the bucket's own rule, below, on a clock the test
// moves: on a busy machine the transfers may well be slower than the cap.)
TEST_F(SpeedTest, ACustomCapHoldsTheCombinedRateOfTwoTasks) {
  constexpr int64_t kRate = 1000 * 1024;
  ASSERT_EQ(Engine.SetSpeedLimitMode(download::kSpeedCustom), 0);
  ASSERT_EQ(Engine.SetSpeedLimit(kRate / 1024), 0);
  const int32_t a = Engine.StartNew(Server.Url("/a"), Folder, "a");
  const int32_t b = Engine.StartNew(Server.Url("/b"), Folder, "b");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ASSERT_TRUE(WaitUntil([&] { return Received(a) > 0 && Received(b) > 0; }));  // both flowing
  const auto t0 = Clock::now();
  const int64_t a0 = Received(a);
  const int64_t b0 = Received(b);
  ASSERT_TRUE(WaitUntil([&] { return Received(a) - a0 + Received(b) - b0 >= 3 * kRate; }, 120s));
  const int64_t a1 = Received(a);
  const int64_t b1 = Received(b);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const int64_t moved = (a1 - a0) + (b1 - b0);
  std::printf("combined %.0f B/s (a %lld, b %lld)\n", static_cast<double>(moved) / seconds,
              static_cast<long long>(a1 - a0), static_cast<long long>(b1 - b0));
  // At most the cap over that time, the half second the bucket may hold and one chunk taken
  // beyond the allowance.
  EXPECT_LE(moved, static_cast<int64_t>(kRate * seconds) + kRate / 2 + (64 << 10));
  EXPECT_GT(a1 - a0, 0) << "both tasks share the cap";
  EXPECT_GT(b1 - b0, 0);
  EXPECT_LT(Engine.Query(a).State, 3);
}

// The cap holds over the sixteen connections of one task as over the connections of two.
TEST_F(SpeedTest, ACustomCapHoldsOverSixteenConnections) {
  constexpr int64_t kRate = 1000 * 1024;
  download::TTransferEngine core;  // in-process: the task starts with all its connections
  ASSERT_TRUE(core.Startup());
  core.Speed().SetMode(download::kSpeedCustom);
  ASSERT_TRUE(core.Speed().SetLimitKBps(kRate / 1024));
  download::TTaskOptions options;
  options.Url = download::NormalizeUrl(Server.Url("/a"));
  options.Folder = Folder;
  options.FileName = "sixteen.bin";
  options.StartConnections = 16;
  int32_t id = 0;
  ASSERT_EQ(core.CreateTask(std::move(options), &id), 0);
  ASSERT_EQ(core.StartTask(id), 0);
  const auto query = [&] {
    download::TTaskSnapshot snapshot;
    EXPECT_EQ(core.Query(id, &snapshot), 0);
    return snapshot;
  };
  ASSERT_TRUE(WaitUntil([&] { return query().Connections == 16; }));
  const auto t0 = Clock::now();
  const int64_t r0 = query().Received;
  ASSERT_TRUE(WaitUntil([&] { return query().Received - r0 >= 3 * kRate; }, 120s));
  const int64_t moved = query().Received - r0;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("16 connections: %.0f B/s\n", static_cast<double>(moved) / seconds);
  EXPECT_LE(moved, static_cast<int64_t>(kRate * seconds) + kRate / 2 + (64 << 10));
  EXPECT_EQ(query().Connections, 16);
  EXPECT_EQ(core.StopTask(id), 0);
  core.Shutdown();
}

TEST_F(SpeedTest, ACapOfZeroMovesNoBytes) {
  ASSERT_EQ(Engine.SetSpeedLimitMode(download::kSpeedCustom), 0);
  ASSERT_EQ(Engine.SetSpeedLimit(0), 0);
  const int32_t a = Engine.StartNew(Server.Url("/a"), Folder, "a");
  // The server is answering: its bytes wait on the connection while the engine goes round.
  ASSERT_TRUE(WaitUntil([&] { return Server.BytesSent() > 0; }));
  Engine.TurnTransferLoop();
  EXPECT_EQ(Received(a), 0);
  EXPECT_LT(Engine.Query(a).State, 3) << "the task waits, it does not fail";

  // Lowered to 0 during a transfer: the flow stops at once.
  ASSERT_EQ(Engine.SetSpeedLimit(300), 0);
  Engine.WaitFor(a, 30s, [](const download::DownloadTaskRecord& r) { return r.ReceivedSize > 100000; });
  ASSERT_EQ(Engine.SetSpeedLimit(0), 0);
  Engine.TurnTransferLoop(1);  // a chunk taken before the change has been counted
  const int64_t settled = Received(a);
  ASSERT_TRUE(WaitUntil([&] { return Server.BytesSent() > settled; }));  // more waits to be taken
  Engine.TurnTransferLoop();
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

// The bucket on a clock the test moves: a transfer that takes a chunk whenever it is let gets
// the cap, neither less nor more; after a pause (a transfer thread that was not scheduled) it
// catches up by at most half a second's worth; a cap of 0 lets nothing go.
TEST(SpeedLimiter, AGreedyTransferGetsTheCapOnTheLimitersClock) {
  constexpr int64_t kRate = 1000 * 1024;
  constexpr int64_t kChunk = 16 << 10;
  download::TSpeedLimiter limiter;
  limiter.SetMode(download::kSpeedCustom);
  ASSERT_TRUE(limiter.SetLimitKBps(kRate / 1024));
  auto now = download::TSpeedLimiter::Clock::time_point{} + 1h;
  const auto take = [&](std::chrono::milliseconds span) {
    int64_t taken = 0;
    for (auto end = now + span; now < end;) {
      now += 1ms;
      for (int asks = 0; asks < 1000 && limiter.Allow(now); ++asks) {  // a bounded appetite
        limiter.Consume(kChunk);
        taken += kChunk;
      }
    }
    return taken;
  };
  const int64_t tenSeconds = take(10s);
  EXPECT_GE(tenSeconds, kRate * 10 - kRate / 1000 - kChunk);  // the first millisecond starts the clock
  EXPECT_LE(tenSeconds, kRate * 10 + kChunk);
  for (int second = 0; second < 5; ++second) {
    const int64_t one = take(1s);
    EXPECT_GE(one, kRate - kChunk);
    EXPECT_LE(one, kRate + kChunk);
  }
  now += 5s;  // nobody asked meanwhile
  EXPECT_LE(take(1ms), kRate / 2 + kRate / 1000 + kChunk);

  ASSERT_TRUE(limiter.SetLimitKBps(0));
  EXPECT_TRUE(limiter.Halted());
  EXPECT_EQ(take(10s), 0);
  limiter.Cancel();
  EXPECT_FALSE(limiter.Capped());
  EXPECT_TRUE(limiter.Allow(now));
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
