#include "ConnectionGrowth.h"

#include <algorithm>

namespace mvgb::download {

void TConnectionGrowth::Reset(int start, int most) {
  FMost = std::max(most, 1);
  FTarget = std::clamp(start, 1, FMost);
  FDone = FTarget >= FMost;
  FPrevious = 0;
  FPreviousRate = 0;
  FMeasuring = false;
}

void TConnectionGrowth::Hold(int count) {
  FTarget = std::clamp(count, 1, FTarget);
  FDone = true;
  FMeasuring = false;
}

int TConnectionGrowth::Update(Clock::time_point now, int64_t received, int receiving) {
  if (FDone) return FTarget;
  if (!FMeasuring) {
    // The window opens once every connection of this count receives: connecting takes no part.
    if (receiving < FTarget) return FTarget;
    FMeasuring = true;
    FWindowStart = now;
    FWindowBytes = received;
    return FTarget;
  }
  const double seconds = std::chrono::duration<double>(now - FWindowStart).count();
  if (now - FWindowStart < kWindow || seconds <= 0) return FTarget;
  FMeasuring = false;
  const double rate = static_cast<double>(received - FWindowBytes) / seconds;
  if (FPrevious > 0) {
    const double perConnection = FPreviousRate / FPrevious;
    const double needed = FPreviousRate + kClearMargin * perConnection * (FTarget - FPrevious);
    if (rate < needed || rate <= 0) {
      FTarget = FPrevious;  // the added connections brought too little: back to what paid
      FDone = true;
      return FTarget;
    }
    // New connections may start with a burst; the next step is judged against no more than
    // what this count could give at the previous count's rate per connection.
    FPreviousRate = std::min(rate, perConnection * FTarget);
  } else {
    FPreviousRate = rate;
  }
  FPrevious = FTarget;
  FTarget = std::min(FMost, FTarget * 2);
  FDone = FTarget == FPrevious;
  return FTarget;
}

}  // namespace mvgb::download
