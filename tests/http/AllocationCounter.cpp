/*
 * Replaces the global operator new and delete so every allocation passes through a thread-local
 * tally; a counter's constructor resets it and switches it on, its destructor switches it off, and
 * Calls and PeakBytes read it in between.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

struct ThreadCount {
  bool on = false;
  uint64_t calls = 0;
  int64_t held = 0;  // bytes allocated minus bytes freed while counting
  int64_t peak = 0;
};
thread_local ThreadCount tCount;

void* Allocate(std::size_t size) {
  // A zero-byte request still gets its own block, since new must return a unique non-null pointer.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (tCount.on) {
    ++tCount.calls;
    // Counts usable size rather than requested size, so the matching Release subtracts exactly
    // what was added.
    tCount.held += static_cast<int64_t>(malloc_usable_size(p));
    if (tCount.held > tCount.peak) tCount.peak = tCount.held;
  }
  return p;
}

void Release(void* p) {
  if (!p) return;
  if (tCount.on) tCount.held -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace mvgb::test {

AllocationCounter::AllocationCounter() { tCount = ThreadCount{true, 0, 0, 0}; }
AllocationCounter::~AllocationCounter() { tCount.on = false; }
uint64_t AllocationCounter::Calls() const { return tCount.calls; }
int64_t AllocationCounter::PeakBytes() const { return tCount.peak; }

}  // namespace mvgb::test
