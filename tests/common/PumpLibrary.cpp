// A library with its own copy of the OS layer, as every module has.
#include "platform/MessagePump.h"

extern "C" __attribute__((visibility("default"))) int PumpFromLibrary() {
  return mvgb::os::PumpMessages() ? 1 : 0;
}
