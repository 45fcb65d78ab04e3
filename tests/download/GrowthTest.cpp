// The rule for the number of connections, on a clock the test moves: a server that limits each
// connection gets more of them; a limit on the whole (line, disk, the server's total) stops the
// growth at the last count that paid; a refusal holds the count for good.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "core/ConnectionGrowth.h"

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;
using download::TConnectionGrowth;

constexpr double kPerConnection = 1 << 20;  // bytes/s one connection gets from a limiting server

struct GrowthCase {
  const char* Label;
  std::function<double(int connections)> Rate;  // what the server gives to that many connections
  int Most;
  int Expected;
};

/// Feeds the rule what `rate` gives, each connection receiving as soon as it is allowed, for
/// five simulated seconds; the count it settles on.
int Settle(TConnectionGrowth& growth, const std::function<double(int)>& rate) {
  auto now = TConnectionGrowth::Clock::time_point{} + 1h;
  double received = 0;
  int target = growth.Target();
  for (int tick = 0; tick < 500; ++tick) {
    now += 10ms;
    received += rate(target) * 0.01;
    target = growth.Update(now, static_cast<int64_t>(received), target);
  }
  return target;
}

TEST(ConnectionGrowth, GrowsWhileEachStepPaysAndFallsBackWhenItDoesNot) {
  const GrowthCase cases[] = {
      {"each connection limited", [](int n) { return n * kPerConnection; }, 16, 16},
      {"each connection limited, at most 6", [](int n) { return n * kPerConnection; }, 6, 6},
      {"the line is the limit", [](int) { return 4 * kPerConnection; }, 16, 4},
      {"the server limits the total to 5 connections' worth",
       [](int n) { return std::min(n, 5) * kPerConnection; }, 16, 4},
      {"the server limits the total to 10 connections' worth",
       [](int n) { return std::min(n, 10) * kPerConnection; }, 16, 8},
      {"more connections make it slower", [](int n) { return n <= 4 ? 4 * kPerConnection : kPerConnection; }, 16, 4},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TConnectionGrowth growth;
    growth.Reset(4, c.Most);
    EXPECT_EQ(Settle(growth, c.Rate), c.Expected);
    EXPECT_FALSE(growth.Growing()) << "the count is settled";
  }
}

TEST(ConnectionGrowth, WaitsForEveryConnectionToReceiveAndHoldsAfterARefusal) {
  TConnectionGrowth growth;
  growth.Reset(4, 16);
  auto now = TConnectionGrowth::Clock::time_point{} + 1h;
  // Three of four connections receive (the fourth is still connecting): no measure, no step.
  for (int tick = 0; tick < 100; ++tick) {
    now += 10ms;
    EXPECT_EQ(growth.Update(now, tick * 100000, 3), 4);
  }
  growth.Hold(3);  // the server turned a connection away while three worked
  EXPECT_EQ(Settle(growth, [](int n) { return n * kPerConnection; }), 3);
  EXPECT_FALSE(growth.Growing());
  growth.Hold(8);  // a hold never raises the count
  EXPECT_EQ(growth.Target(), 3);
}

// The first connections all answered but no byte arrived yet (the disk reserving room, say): a
// window that moved nothing is no measure, the rule measures again.
TEST(ConnectionGrowth, AFirstWindowWithoutBytesIsMeasuredAgain) {
  TConnectionGrowth growth;
  growth.Reset(4, 16);
  auto now = TConnectionGrowth::Clock::time_point{} + 1h;
  for (int tick = 0; tick < 10; ++tick) {
    now += 10ms;
    EXPECT_EQ(growth.Update(now, 0, 4), 4);
  }
  // Then the line is the limit: more connections bring nothing.
  double received = 0;
  int target = growth.Target();
  for (int tick = 0; tick < 500; ++tick) {
    now += 10ms;
    received += 4 * kPerConnection * 0.01;
    target = growth.Update(now, static_cast<int64_t>(received), target);
  }
  EXPECT_EQ(target, 4);
}

}  // namespace
}  // namespace mvgb::test
