// The wait before more connections after a refusal, and the wait a server names in Retry-After.
#include <gtest/gtest.h>

#include "core/RefusalBackOff.h"
#include "core/RetryAfter.h"

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;
using download::TRefusalBackOff;

TEST(RefusalBackOff, DoublesPerRefusalInARowCountsTogetherOnceAndStartsAgainAfterAnAcceptedOne) {
  TRefusalBackOff backOff;
  const auto t0 = TRefusalBackOff::Clock::time_point{} + 1h;
  EXPECT_EQ(backOff.OnRefusal(t0, 0s), t0 + 250ms);
  // A connection asked for together with the refused one is accepted, then a third one of the
  // same batch is refused inside the wait: the sequence starts again, at the shortest wait.
  backOff.OnAccepted();
  EXPECT_EQ(backOff.OnRefusal(t0 + 10ms, 0s), t0 + 260ms);
  EXPECT_EQ(backOff.OnRefusal(t0 + 20ms, 0s), t0 + 260ms) << "refused together: counted once";
  // Refusals each after the wait ran out: twice as long each time, up to 4 s.
  auto now = t0 + 260ms;
  for (const auto expected : {500ms, 1000ms, 2000ms, 4000ms, 4000ms}) {
    EXPECT_EQ(backOff.OnRefusal(now, 0s) - now, expected);
    now = backOff.Until();
  }
  EXPECT_EQ(backOff.OnRefusal(now, 30s) - now, 30s) << "the server's longer wait";
}

struct RetryAfterCase {
  const char* Value;
  std::chrono::seconds Expected;
};

TEST(RetryAfter, SecondsAndDatesWithinFiveMinutesAnythingElseIsNoWait) {
  const std::time_t now = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
  const RetryAfterCase cases[] = {
      {"", 0s},
      {"0", 0s},
      {"2", 2s},
      {"300", 300s},
      {"301", 300s},
      {"99999999999999999999999999999999999999", 300s},
      {"-5", 0s},
      {"5s", 0s},
      {" 7", 0s},
      {"1.5", 0s},
      {"soon", 0s},
      {"Tue, 14 Nov 2023 22:14:20 GMT", 60s},
      {"Tue, 14 Nov 2023 22:13:20 GMT", 0s},
      {"Mon, 13 Nov 2023 22:13:20 GMT", 0s},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 300s},
      {"Tue, 99 Nov 2023 99:99:99 GMT", 0s},
  };
  for (const RetryAfterCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(download::RetryAfterDelay(c.Value, now), c.Expected);
  }
}

}  // namespace
}  // namespace mvgb::test
