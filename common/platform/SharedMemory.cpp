#include "platform/SharedMemory.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Debug.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"

namespace mvgb::os {

namespace {

// Shared-memory names are one flat, system-wide namespace: the user id keeps two users' areas of
// the same name apart, and the runtime folder's hash keeps a name in the scope of its creator's
// lock file (and of the window endpoints) - otherwise a live area created under another runtime
// folder would look abandoned and be reclaimed.
std::string ShmName(const std::string& runtimeDir, const std::string& name) {
  char scope[20];
  std::snprintf(scope, sizeof scope, "%016llx", static_cast<unsigned long long>(StableHash64(runtimeDir)));
  return "/mvgb-" + std::to_string(getuid()) + "-" + scope + "-" + SafeFileName(name);
}

std::string LockPath(const std::string& name) {
  std::string why;
  const std::string runtime = RuntimeDir(&why);
  if (runtime.empty()) {
    OutputDebugString("SharedMemory: " + why);
    return {};
  }
  const std::string dir = runtime + "/shm";
  if (!ForceDirectories(dir, 0700)) return {};
  return dir + "/" + SafeFileName(name) + ".lock";
}

// Opens an existing area for reading and writing, and waits a moment for a creator that has made
// the name but not yet sized it. -1 when it does not exist or stays smaller than `size`.
int OpenExistingArea(const std::string& shmName, size_t size) {
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  for (int waited = 0;; ++waited) {
    struct stat st {};
    if (fstat(fd, &st) != 0) break;
    // The names live in one folder every user may write to: an area another user made under one
    // of our names, or one open to others, is not ours to read or fill.
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
      OutputDebugString("SharedMemory: refused an area of another user: " + shmName);
      break;
    }
    if (static_cast<size_t>(st.st_size) >= size) return fd;
    if (st.st_size != 0 || waited >= 200) break;  // only a fresh, unsized area is worth waiting for
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);
  errno = EINVAL;
  return -1;
}

int CreateArea(const std::string& shmName, size_t size) {
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ftruncate(fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    shm_unlink(shmName.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

SharedMemory::SharedMemory(const std::string& name, size_t size, Mode mode) : FName(name), FSize(size) {
  if (size == 0) return;
  FScope = RuntimeDirName();
  FShmName = ShmName(FScope, name);
  const std::string& shmName = FShmName;
  int fd = -1;
  if (mode == Mode::OpenExisting) {
    fd = OpenExistingArea(shmName, size);
  } else {
    // A creator holds the name's lock file for as long as it holds the area. Taking that lock
    // shows whether a live creator has the name; when none has, an area found under the name was
    // left by a dead process.
    FLockPath = LockPath(name);
    const std::string& lockPath = FLockPath;
    if (!lockPath.empty()) FLockFd = TryLockFile(lockPath);
    if (FLockFd >= 0) {
      fd = CreateArea(shmName, size);
      if (fd < 0 && errno == EEXIST && mode == Mode::CreateNew) {
        shm_unlink(shmName.c_str());  // reclaim what a dead creator left
        fd = CreateArea(shmName, size);
      }
      if (fd >= 0) {
        FCreated = true;
      } else {
        UnlinkAndUnlock(lockPath, FLockFd);
        FLockFd = -1;
      }
    }
    if (fd < 0 && mode == Mode::CreateOrOpen) fd = OpenExistingArea(shmName, size);
  }
  if (fd < 0) {
    OutputDebugString("SharedMemory: cannot open " + name);
    Release();
    return;
  }
  FFd = fd;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    OutputDebugString("SharedMemory: cannot map " + name);
    Release();
    return;
  }
  FData = static_cast<uint8_t*>(view);
}

SharedMemory::~SharedMemory() { Release(); }

void SharedMemory::Release() {
  if (FData) munmap(FData, FSize);
  FData = nullptr;
  if (FCreated) shm_unlink(FShmName.c_str());
  FCreated = false;
  if (FLockFd >= 0) UnlinkAndUnlock(FLockPath, FLockFd);
  FLockFd = -1;
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

void SharedMemory::Disown() {
  if (FData) munmap(FData, FSize);
  FData = nullptr;
  FCreated = false;
  // Closing this copy of the descriptor leaves the lock with the parent's copy.
  if (FLockFd >= 0) close(FLockFd);
  FLockFd = -1;
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

bool SharedMemory::InCurrentScope() const { return !FScope.empty() && FScope == RuntimeDirName(); }

bool SharedMemory::StillNamed() const {
  // A removed section has no links left; names are only ever removed, never moved.
  struct stat st {};
  return FFd >= 0 && fstat(FFd, &st) == 0 && st.st_nlink > 0;
}

}  // namespace mvgb::os
