// A library with its own copy of the OS layer, as every module has.
#include <string>

#include "platform/MessagePump.h"
#include "platform/WindowMessages.h"

extern "C" __attribute__((visibility("default"))) int PumpFromLibrary() {
  return mvgb::os::PumpMessages() ? 1 : 0;
}

// Sends `msg` to the window of that class and title; the handler's result, or -1 when the window
// is not found or no answer came within two seconds.
extern "C" __attribute__((visibility("default"))) long long SendFromLibrary(const char* className, const char* title,
                                                                           unsigned msg) {
  auto window = mvgb::os::FindWindow(className, title);
  if (!window) return -1;
  auto result = mvgb::os::SendMessage(*window, msg, 0, 0, {}, 2000);
  return result ? *result : -1;
}
