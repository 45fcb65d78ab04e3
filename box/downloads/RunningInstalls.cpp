#include "downloads/RunningInstalls.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>

namespace mvgb::box::RunningInstalls {
namespace {
// Touched on the user-interface thread only.
int running = 0;
}  // namespace

void Started() { ++running; }

void Ended() {
  if (running > 0) --running;
}

int Count() { return running; }

void WaitUntilNoneRun() {
  if (running == 0) return;
  std::fprintf(stderr, "MvGameBox: waiting for %d installation(s) to finish\n", running);
  // Each answer arrives as an event, and handling it ends the installation: the wait wakes for it.
  while (running > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace mvgb::box::RunningInstalls
