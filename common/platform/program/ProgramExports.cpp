// Defined in programs only: what the program shares with the libraries it loads (ProcessPump.h).
#include "platform/ProcessPump.h"

// This is the same C wrapper as in ProcessPump.cpp: any nonzero run passes true to RunLocalPump,
// and its bool answer comes back as 1 or 0.
extern "C" __attribute__((visibility("default"))) int MvgbProcessPumpMessages(int run) {
  return mvgb::os::detail::RunLocalPump(run != 0) ? 1 : 0;
}

// Every argument goes unchanged to LocalWindowCall, and its int is returned as it is, so the rules
// for path, data, size and result are LocalWindowCall's.
extern "C" __attribute__((visibility("default"))) int MvgbProcessWindowCall(int op, const char* path, uint32_t msg,
                                                                           int64_t wParam, int64_t lParam,
                                                                           const uint8_t* data, size_t size,
                                                                           int timeoutMs, int64_t* result) {
  return mvgb::os::detail::LocalWindowCall(op, path, msg, wParam, lParam, data, size, timeoutMs, result);
}
