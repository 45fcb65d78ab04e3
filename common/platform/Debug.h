#pragma once
// Debugger output: one line to standard error when MVGB_DEBUG is set.
#include <string_view>

namespace mvgb::os {

void OutputDebugString(std::string_view line);
bool DebugOutputEnabled();

}  // namespace mvgb::os
