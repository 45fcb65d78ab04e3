#include "platform/NamedMutex.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/Debug.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"

namespace mvgb::os {

namespace {
std::string MutexDir() { return RuntimeDir() + "/mutex"; }
}  // namespace

std::string NamedMutexFile(const std::string& name) { return MutexDir() + "/" + SafeFileName(name) + ".lock"; }

NamedMutex::NamedMutex(const std::string& name) {
  const std::string runtime = RuntimeDir(&FError);
  if (runtime.empty()) {
    OutputDebugString("NamedMutex: " + FError);
    return;
  }
  const std::string dir = runtime + "/mutex";
  if (!ForceDirectories(dir, 0700)) {
    FError = "cannot create " + dir;
    OutputDebugString("NamedMutex: " + FError);
    return;
  }
  FFd = TryLockFile(NamedMutexFile(name));
  if (FFd < 0 && errno == EWOULDBLOCK) {
    FAlreadyExists = true;
  } else if (FFd < 0) {
    FError = "cannot lock " + name + ": " + std::strerror(errno);
    OutputDebugString("NamedMutex: " + FError);
  }
}

NamedMutex::~NamedMutex() { Release(); }

void NamedMutex::Release() {
  // The file stays: removing it could let a second process lock a file that a third one has
  // already opened, and a file nobody holds blocks no one.
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

}  // namespace mvgb::os
