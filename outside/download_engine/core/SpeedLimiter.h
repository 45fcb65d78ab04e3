#pragma once
// The engine's one speed limit over all tasks together: a token bucket that the transfers of
// every task draw from, and the adaptive rule of the "smart" mode.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace mvgb::download {

/// The adaptive rule of speed mode 3. The engine feeds it the combined rate of every second.
/// Cycles of 20 seconds: the first 3 seconds of a cycle run without a cap and measure what the
/// line gives (the best second of that window); the other 17 seconds are capped at 80% of that
/// measure, so that other programs keep a fifth of the line. When the measuring window saw less
/// than 64 KB/s in its best second, the cycle stays uncapped (nothing worth throttling).
class TSmartRule {
 public:
  static constexpr int kCycleSeconds = 20;
  static constexpr int kProbeSeconds = 3;
  static constexpr int64_t kIdleBelow = 64 * 1024;

  /// Feeds the bytes of one finished second; returns the cap for the next second in bytes/s,
  /// or -1 for no cap.
  int64_t OnSecond(int64_t bytes);
  void Reset();
 private:
  int FSecond = 0;      // position in the cycle
  int64_t FBest = 0;    // best second of this cycle's measuring window
  int64_t FCap = -1;
};

class TSpeedLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // Settings: called from any thread.
  void SetMode(int32_t mode);
  /// Cap for mode 0 in KB/s; 0 stops every transfer. False for a negative value.
  bool SetLimitKBps(int32_t kbps);
  void SetUploadLimitKBps(int32_t kbps);
  /// Back to no limit: mode 1, no custom cap.
  void Cancel();
  int32_t UploadLimitKBps() const;

  // The bucket: called from the engine's thread only.
  /// Whether a transfer may take more bytes now (it may overdraw by one chunk).
  bool Allow(Clock::time_point now);
  void Consume(int64_t bytes);
  /// Closes a second of the smart rule with the bytes all tasks received in it.
  void OnSecond(int64_t bytes);
  /// Whether a cap is in force (transfers then use small receive buffers).
  bool Capped();
  /// Whether the cap is 0: nothing may move until the setting changes.
  bool Halted();
 private:
  int64_t CurrentRate();  // bytes/s, -1 = none; FLock held
  void Refill(Clock::time_point now);

  mutable std::mutex FLock;
  int32_t FMode = 1;
  int64_t FCustomRate = -1;  // bytes/s; -1 = not set
  int32_t FUploadKBps = 0;
  TSmartRule FSmart;
  int64_t FSmartCap = -1;
  double FTokens = 0;
  Clock::time_point FLastRefill{};
};

}  // namespace mvgb::download
