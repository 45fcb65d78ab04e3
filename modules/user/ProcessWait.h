#pragma once
// Waiting for a game process given by its id, without taking it from its parent.
#include <cstdint>
#include <sys/types.h>

namespace mvgb::user {

/// Exit code for a process whose code cannot be read.
inline constexpr uint32_t kExitCodeUnknown = 4294967295u;

/// Waits without a time limit until the process has ended and gives its exit code (128 + the
/// signal number when a signal ended it). A child of this process is waited for without being
/// reaped, so its owner can still collect it; any other process is waited for, but its exit code
/// cannot be read (kExitCodeUnknown).
uint32_t WaitForProcessExit(pid_t pid);

}  // namespace mvgb::user
