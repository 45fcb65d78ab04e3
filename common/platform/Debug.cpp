/*
 * Writes each line, newline-ended, to standard error only while MVGB_DEBUG is set to a non-empty
 * value, which is read again on every call.
 */
#include "platform/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mvgb::os {

bool DebugOutputEnabled() {
  const char* v = std::getenv("MVGB_DEBUG");
  return v && *v;
}

void OutputDebugString(std::string_view line) {
  if (!DebugOutputEnabled()) return;
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace mvgb::os
