#include "platform/PeriodicTimer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace mvgb::os {

// The state lives apart from the object so that a tick that stops or destroys its own timer
// leaves the thread something valid to look at when the tick returns.
struct PeriodicTimer::Impl {
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  std::thread thread;
};

PeriodicTimer::PeriodicTimer(std::chrono::milliseconds interval, std::function<void()> tick)
    : FImpl(std::make_unique<Impl>()) {
  if (interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
  FImpl->thread = std::thread([state = FImpl->state, interval, tick = std::move(tick)] {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto next = start + interval;
    std::unique_lock guard(state->lock);
    while (!state->stopped) {
      if (state->wake.wait_until(guard, next, [&] { return state->stopped; })) break;
      guard.unlock();
      if (tick) tick();
      guard.lock();
      // Due times are multiples of the interval from the start, so no drift builds up; ticks
      // missed while a long tick ran are skipped rather than fired in a burst.
      const auto now = Clock::now();
      next += interval;
      if (next <= now) next += ((now - next) / interval + 1) * interval;
    }
  });
}

PeriodicTimer::~PeriodicTimer() { Stop(); }

void PeriodicTimer::Stop() {
  if (!FImpl) return;
  {
    std::lock_guard guard(FImpl->state->lock);
    FImpl->state->stopped = true;
  }
  FImpl->state->wake.notify_all();
  if (!FImpl->thread.joinable()) return;
  if (FImpl->thread.get_id() == std::this_thread::get_id()) {
    // Stopped from its own tick: the thread ends when the tick returns and owns its state.
    FImpl->thread.detach();
    return;
  }
  FImpl->thread.join();
}

}  // namespace mvgb::os
