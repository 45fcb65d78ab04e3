#include "ServerClock.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/PeriodicTimer.h"

namespace mvgb::user {

namespace {

std::atomic<int32_t> gSeconds{0};
std::mutex gTimerLock;
bool gStarted = false;
// Owned here; left to the process end when never stopped (the tick only touches gSeconds).
os::PeriodicTimer* gTimer = nullptr;

// Stops the tick when the library is unloaded or the process ends.
__attribute__((destructor)) void StopAtDetach() { StopServerClock(); }

}  // namespace

void SetServerTime(int32_t seconds) {
  {
    std::lock_guard lock(gTimerLock);
    if (!gStarted) {
      gStarted = true;
      try {
        gTimer = new os::PeriodicTimer(std::chrono::milliseconds(1000), [] { gSeconds.fetch_add(1); });
      } catch (...) {
        gTimer = nullptr;  // no timer: the counter stays at the value set
      }
    }
  }
  gSeconds.store(seconds);
}

int32_t GetServerTime() { return gSeconds.load(); }

void StopServerClock() {
  std::lock_guard lock(gTimerLock);
  if (gTimer) {
    gTimer->Stop();
    delete gTimer;
    gTimer = nullptr;
  }
}

bool ServerClockRunning() {
  std::lock_guard lock(gTimerLock);
  return gTimer != nullptr;
}

}  // namespace mvgb::user
