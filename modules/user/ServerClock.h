#pragma once
// The server clock: the server's notion of the current time in seconds, learnt from replies and
// counted up once a second by a periodic timer, so that reports can be stamped with it.
#include <cstdint>

namespace mvgb::user {

/// Sets the counter; starts the one-second tick on the first call (at most one timer per process).
void SetServerTime(int32_t seconds);
/// The counter (0 before any server time arrived).
int32_t GetServerTime();
/// Stops the tick; called when the library is unloaded.
void StopServerClock();
/// True while the tick runs.
bool ServerClockRunning();

}  // namespace mvgb::user
