#pragma once
// Counts the heap allocations (operator new) made by the calling thread while a counter is alive:
// how many, and the most bytes held at once. The test program replaces the global operator new
// and delete for this; other threads (the test servers) are not counted.
#include <cstddef>
#include <cstdint>

namespace mvgb::test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  /// Allocations made by this thread since the counter was made.
  uint64_t Calls() const;
  /// The most bytes this thread held at once above what it held when the counter was made.
  int64_t PeakBytes() const;
};

}  // namespace mvgb::test
