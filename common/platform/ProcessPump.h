#pragma once
// The program-wide message pump entry. Programs link the object library mvgb_process_pump, which
// defines and exports
//   extern "C" int MvgbProcessPumpMessages(int run);
// so that libraries loaded into the program reach the pump the program's threads registered.
// With run = 0 it only tells whether the calling thread has a pump.

namespace mvgb::os::detail {
/// Runs (or, with run = false, only looks for) the calling thread's pump of this copy of the
/// OS layer; false when the thread has none.
bool RunLocalPump(bool run);
}  // namespace mvgb::os::detail
