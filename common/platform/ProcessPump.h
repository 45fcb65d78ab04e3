#pragma once
// Entries a program shares with the libraries it loads. Every library carries its own copy of the
// OS layer, so state that belongs to the whole process (the message pump each thread registered,
// the windows the program owns) would otherwise be invisible inside a library. Programs link the
// object library mvgb_program_exports, which defines and exports
//   extern "C" int MvgbProcessPumpMessages(int run);
//   extern "C" int MvgbProcessWindowCall(int op, const char* path, uint32_t msg, int64_t wParam,
//                                        int64_t lParam, const uint8_t* data, size_t size,
//                                        int timeoutMs, int64_t* result);
// Libraries reference them weakly, so hosts without them still load the libraries.
#include <cstddef>
#include <cstdint>

namespace mvgb::os::detail {

/// Runs (or, with run = false, only looks for) the calling thread's pump of this copy of the
/// OS layer; false when the thread has none.
bool RunLocalPump(bool run);

inline constexpr int kNotLocal = -1;
inline constexpr int kWindowIsWindow = 0;
inline constexpr int kWindowPost = 1;
inline constexpr int kWindowSend = 2;
/// Calls a window of this copy's endpoint table: kNotLocal when the path is none of them, else
/// 1 for success (the send's result in *result) and 0 for failure.
int LocalWindowCall(int op, const char* path, uint32_t msg, int64_t wParam, int64_t lParam, const uint8_t* data,
                    size_t size, int timeoutMs, int64_t* result);

}  // namespace mvgb::os::detail
