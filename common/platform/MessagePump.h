#pragma once
// The message pump hook: a thread that runs an event loop registers how to dispatch its pending
// events, and synchronous waits on that thread (HTTP requests, installs) call PumpMessages in
// steps of at most 100 ms so the thread's windows stay responsive.
#include <functional>

namespace mvgb::os {

/// Registers the pump of the calling thread (empty function to remove it).
void SetMessagePump(std::function<void()> pump);
/// Runs the calling thread's pump once; false when the thread has none.
bool PumpMessages();
bool HasMessagePump();

}  // namespace mvgb::os
