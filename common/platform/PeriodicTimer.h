#pragma once
// The multimedia timer: a thread ticking on the steady clock.
#include <chrono>
#include <functional>
#include <memory>

namespace mvgb::os {

class PeriodicTimer {
 public:
  /// Calls `tick` every `interval` on the timer's own thread until destroyed or Stop().
  PeriodicTimer(std::chrono::milliseconds interval, std::function<void()> tick);
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;
  void Stop();
  struct Impl;
 private:
  std::unique_ptr<Impl> FImpl;
};

}  // namespace mvgb::os
