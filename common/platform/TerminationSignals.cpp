#include "platform/TerminationSignals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace mvgb::os {

namespace {

int gWriteEnd = -1;

void OnTerminationSignal(int) {
  const int saved = errno;  // a handler must leave errno as it found it
  const char byte = 1;
  // A full pipe already holds a request to end: nothing is lost by dropping this byte.
  [[maybe_unused]] const ssize_t n = write(gWriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

int CatchTerminationSignals() {
  if (gWriteEnd >= 0) return -1;  // once per process
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  gWriteEnd = ends[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  struct sigaction previous[3] {};
  for (int i = 0; i < 3; ++i) {
    if (sigaction(signals[i], &action, &previous[i]) != 0) {
      for (int j = 0; j < i; ++j) sigaction(signals[j], &previous[j], nullptr);
      close(ends[0]);
      close(ends[1]);
      gWriteEnd = -1;
      return -1;
    }
  }
  return ends[0];
}

}  // namespace mvgb::os
