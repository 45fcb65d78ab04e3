/*
 * Holds the smart rule's cycle counter and a token bucket guarded by FLock. Setting changes reset
 * the tokens. Allow refills the bucket by elapsed time and lets a transfer go on while tokens are
 * positive, and Consume subtracts what was written. The engine calls OnSecond once a second, and
 * the smart rule's result becomes the mode 3 cap. CurrentRate picks the rate by mode and expects
 * FLock to be held.
 */
#include "SpeedLimiter.h"

#include <algorithm>

namespace mvgb::download {

int64_t TSmartRule::OnSecond(int64_t bytes) {
  if (FSecond < kProbeSeconds) {
    FBest = std::max(FBest, bytes);
    if (FSecond == kProbeSeconds - 1)
      FCap = FBest < kIdleBelow ? -1 : FBest * 8 / 10;
  }
  ++FSecond;
  if (FSecond == kCycleSeconds) {
    FSecond = 0;
    FBest = 0;
  }
  // The position has already advanced, so the result caps the coming second, and positions 0 to 2
  // of each cycle get -1.
  return FSecond < kProbeSeconds ? -1 : FCap;
}

void TSmartRule::Reset() {
  FSecond = 0;
  FBest = 0;
  FCap = -1;
}

void TSpeedLimiter::SetMode(int32_t mode) {
  std::lock_guard lock(FLock);
  if (mode != FMode) {
    FSmart.Reset();
    FSmartCap = -1;
  }
  FMode = mode;
  // Tokens restart at zero on every setting change, so no allowance saved under the old rate
  // carries over.
  FTokens = 0;
}

bool TSpeedLimiter::SetLimitKBps(int32_t kbps) {
  if (kbps < 0) return false;
  std::lock_guard lock(FLock);
  FCustomRate = static_cast<int64_t>(kbps) * 1024;
  FTokens = 0;
  return true;
}

void TSpeedLimiter::SetUploadLimitKBps(int32_t kbps) {
  std::lock_guard lock(FLock);
  FUploadKBps = kbps;
}

void TSpeedLimiter::Cancel() {
  std::lock_guard lock(FLock);
  FMode = 1;
  FCustomRate = -1;
  FSmart.Reset();
  FSmartCap = -1;
  FTokens = 0;
}

int32_t TSpeedLimiter::UploadLimitKBps() const {
  std::lock_guard lock(FLock);
  return FUploadKBps;
}

int64_t TSpeedLimiter::CurrentRate() {
  if (FMode == 0) return FCustomRate;
  if (FMode == 3) return FSmartCap;
  return -1;  // mode 1 and unknown modes: unlimited
}

void TSpeedLimiter::Refill(Clock::time_point now) {
  const int64_t rate = CurrentRate();
  if (FLastRefill == Clock::time_point{}) FLastRefill = now;
  const double seconds = std::chrono::duration<double>(now - FLastRefill).count();
  FLastRefill = now;
  if (rate <= 0) return;
  // Up to half a second of unused allowance is kept: a transfer thread that was not scheduled
  // for a moment catches up, while the rate over any few seconds stays at the cap.
  const double burst = std::max<double>(static_cast<double>(rate) / 2.0, 65536.0);
  FTokens = std::min(FTokens + static_cast<double>(rate) * seconds, burst);
}

bool TSpeedLimiter::Allow(Clock::time_point now) {
  std::lock_guard lock(FLock);
  if (CurrentRate() < 0) return true;
  Refill(now);
  // Consume can drive the tokens below zero; Allow then stays false until refills bring them above
  // zero again.
  return FTokens > 0;
}

void TSpeedLimiter::Consume(int64_t bytes) {
  std::lock_guard lock(FLock);
  if (CurrentRate() >= 0) FTokens -= static_cast<double>(bytes);
}

void TSpeedLimiter::OnSecond(int64_t bytes) {
  std::lock_guard lock(FLock);
  if (FMode == 3) FSmartCap = FSmart.OnSecond(bytes);
}

bool TSpeedLimiter::Capped() {
  std::lock_guard lock(FLock);
  return CurrentRate() >= 0;
}

bool TSpeedLimiter::Halted() {
  std::lock_guard lock(FLock);
  return CurrentRate() == 0;
}

}  // namespace mvgb::download
