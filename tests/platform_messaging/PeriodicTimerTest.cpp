/*
 * Checks that a PeriodicTimer calls back on a thread other than its creator's, stops ticking once
 * Stop returns (a repeated Stop included), and that Stop called from inside a tick returns instead
 * of blocking.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/PeriodicTimer.h"

using mvgb::os::PeriodicTimer;
using namespace std::chrono_literals;

namespace {

// Polls `done` every millisecond; giving up after ten seconds makes a stalled timer fail the
// assertion instead of hanging the run.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(PeriodicTimer, TicksOnItsOwnThreadAndNeverAfterStop) {
  std::atomic<int> ticks{0};
  std::atomic<bool> onOtherThread{true};
  const auto caller = std::this_thread::get_id();
  PeriodicTimer timer(5ms, [&] {
    if (std::this_thread::get_id() == caller) onOtherThread = false;
    ++ticks;
  });
  ASSERT_TRUE(WaitUntil([&] { return ticks >= 5; }));
  timer.Stop();
  const int atStop = ticks;
  // Fifty milliseconds is ten 5 ms periods, so any tick after Stop would move the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks, atStop);
  EXPECT_TRUE(onOtherThread);
  timer.Stop();  // a second stop is harmless
}

TEST(PeriodicTimer, StopFromItsOwnTickDoesNotHang) {
  std::atomic<int> ticks{0};
  PeriodicTimer* self = nullptr;
  std::atomic<bool> ready{false};
  PeriodicTimer timer(1ms, [&] {
    // A tick can run before `self` is assigned below; `ready` keeps it away from the null pointer
    // until then.
    if (!ready) return;
    ++ticks;
    self->Stop();
  });
  self = &timer;
  ready = true;
  ASSERT_TRUE(WaitUntil([&] { return ticks >= 1; }));
  // Thirty 1 ms periods pass, so a count of exactly one shows the Stop made inside the tick held.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, 1);
}

}  // namespace
