#include "platform/MessagePump.h"

#include "platform/ProcessPump.h"

// Every library carries its own copy of the OS layer, so a pump registered by the program would
// be invisible inside a library that waits (a synchronous HTTP request in a module). A library
// without a pump of its own therefore asks the program's through one entry that only programs
// define (ProcessPump.cpp) and export; the reference stays weak so hosts without it still load us.
extern "C" __attribute__((weak, visibility("default"))) int MvgbProcessPumpMessages(int run);

namespace mvgb::os {

namespace {
thread_local std::function<void()> tPump;
}

namespace detail {
bool RunLocalPump(bool run) {
  if (!tPump) return false;
  if (run) tPump();
  return true;
}
}  // namespace detail

void SetMessagePump(std::function<void()> pump) { tPump = std::move(pump); }

bool PumpMessages() {
  if (detail::RunLocalPump(true)) return true;
  return MvgbProcessPumpMessages && MvgbProcessPumpMessages(1) != 0;
}

bool HasMessagePump() {
  if (tPump) return true;
  return MvgbProcessPumpMessages && MvgbProcessPumpMessages(0) != 0;
}

}  // namespace mvgb::os
