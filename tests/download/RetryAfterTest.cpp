// The wait a server names in Retry-After.
#include <gtest/gtest.h>

#include "core/RetryAfter.h"

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;

struct RetryAfterCase {
  const char* Value;
  std::chrono::seconds Expected;
};

// Delta-seconds are clipped to 300, and any value that is not plain digits gets 0, as with a sign,
// a suffix, a leading space or a decimal point. A date counts from now, so 22:14:20 gives 60 s. A
// past or invalid date gives 0, and a far future one is clipped to 300.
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
    // now is passed in, so the dates are measured against a fixed moment rather than the clock.
    EXPECT_EQ(download::RetryAfterDelay(c.Value, now), c.Expected);
  }
}

}  // namespace
}  // namespace mvgb::test
