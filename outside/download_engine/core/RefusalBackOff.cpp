/*
 * Tracks refusals in a row and the time before which no extra connection opens.
 */
#include "RefusalBackOff.h"

#include <algorithm>

namespace mvgb::download {

TRefusalBackOff::Clock::time_point TRefusalBackOff::OnRefusal(Clock::time_point now, Clock::duration asked) {
  if (now < FUntil && FInARow > 0) {  // asked for together with a connection refused before
    FUntil = std::max(FUntil, now + asked);
    return FUntil;
  }
  ++FInARow;
  const int doublings = std::clamp(FInARow - 1, 0, kMostDoublings);
  // On the third refusal in a row, 250 ms × 2² = 1 s, or the server's wait if that is longer.
  FUntil = std::max(FUntil, now + std::max<Clock::duration>(kShortest * (1 << doublings), asked));
  return FUntil;
}

}  // namespace mvgb::download
