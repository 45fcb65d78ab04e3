#include "ConnectionGrowth.h"

#include <algorithm>

namespace mvgb::download {

namespace {

double RateSince(TConnectionGrowth::Clock::time_point start, int64_t startBytes,
                 TConnectionGrowth::Clock::time_point now, int64_t received) {
  const double seconds = std::chrono::duration<double>(now - start).count();
  return seconds > 0 ? static_cast<double>(received - startBytes) / seconds : 0;
}

}  // namespace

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
  if (FPrevious == 0) {  // the first count: its rate is what later steps are judged against
    // The window begins with the first bytes: a rate of nothing would make every step pay.
    if (received <= FWindowBytes) {
      FWindowStart = now;
      return FTarget;
    }
    if (now - FWindowStart < kFirstWindow) return FTarget;
    FPreviousRate = RateSince(FWindowStart, FWindowBytes, now, received);
    Grow(now, received);
    return FTarget;
  }
  const double perConnection = FPreviousRate / FPrevious;
  const double needed = FPreviousRate + kClearMargin * perConnection * (FTarget - FPrevious);
  // A step that clearly pays since it began (its new connections all receiving) is taken at
  // once; otherwise the window decides.
  const double stepRate = RateSince(FStepStart, FStepBytes, now, received);
  const bool early = receiving >= FTarget && now - FStepStart >= kShortestWindow && stepRate >= needed;
  if (!early && now - FWindowStart < kWindow) return FTarget;
  const double rate = early ? stepRate : RateSince(FWindowStart, FWindowBytes, now, received);
  if (rate < needed || rate <= 0) {
    FTarget = FPrevious;  // the added connections brought too little: back to what paid
    FDone = true;
    FMeasuring = false;
    return FTarget;
  }
  // New connections may start with a burst: the next step is judged against no more than what
  // this count would give at the previous count's rate per connection.
  FPreviousRate = std::min(rate, perConnection * FTarget);
  Grow(now, received);
  return FTarget;
}

void TConnectionGrowth::Grow(Clock::time_point now, int64_t received) {
  FPrevious = FTarget;
  FTarget = std::min(FMost, FTarget * 2);
  FDone = FTarget == FPrevious;
  FMeasuring = false;
  FStepStart = now;
  FStepBytes = received;
}

}  // namespace mvgb::download
