#include "platform/Fork.h"

#include <pthread.h>

#include <atomic>

namespace mvgb::os {

namespace {
std::atomic<uint32_t> gGeneration{0};

void CountForkInChild() { gGeneration.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

uint32_t ForkGeneration() {
  // Registered on first use: nothing asks before it has something a child could inherit.
  static const bool registered = pthread_atfork(nullptr, nullptr, CountForkInChild) == 0;
  (void)registered;
  return gGeneration.load(std::memory_order_relaxed);
}

}  // namespace mvgb::os
