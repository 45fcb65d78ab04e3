#include "ProcessWait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace mvgb::user {

namespace {

// Waits for a process that is not our child: a pidfd becomes readable when it ends.
void WaitForOtherProcess(pid_t pid) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;  // already gone, or not visible to us
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  close(fd);
}

}  // namespace

uint32_t WaitForProcessExit(pid_t pid) {
  if (pid <= 0) return kExitCodeUnknown;
  siginfo_t info{};
  int r;
  do {
    r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    WaitForOtherProcess(pid);
    return kExitCodeUnknown;
  }
  if (info.si_code == CLD_EXITED) return static_cast<uint32_t>(info.si_status);
  return 128u + static_cast<uint32_t>(info.si_status);
}

}  // namespace mvgb::user
