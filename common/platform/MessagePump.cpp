#include "platform/MessagePump.h"

namespace mvgb::os {

namespace {
thread_local std::function<void()> tPump;
}

void SetMessagePump(std::function<void()> pump) { tPump = std::move(pump); }

bool PumpMessages() {
  if (!tPump) return false;
  tPump();
  return true;
}

bool HasMessagePump() { return static_cast<bool>(tPump); }

}  // namespace mvgb::os
