#pragma once
// Noticing fork: a process made by fork inherits its parent's descriptors, mappings and locks, and
// per-process caches of such things must not be shared between the two.
#include <cstdint>

namespace mvgb::os {

/// A number that grows in a child made by fork: the child sees a larger number than its parent
/// had when it forked, the parent keeps its own. Cheap enough to ask on every use of a cache.
uint32_t ForkGeneration();

}  // namespace mvgb::os
