/*
 * Exports MvgbProcessPumpMessages for C callers, turning int into bool and back.
 */
#include "platform/ProcessPump.h"

extern "C" __attribute__((visibility("default"))) int MvgbProcessPumpMessages(int run) {
  return mvgb::os::detail::RunLocalPump(run != 0) ? 1 : 0;
}
