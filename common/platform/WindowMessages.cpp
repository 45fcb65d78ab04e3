// The sending side of the window-message emulation: finding endpoints, posting and sending.
#include "platform/WindowMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Debug.h"
#include "platform/Fork.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"
#include "platform/ProcessPump.h"
#include "platform/WindowMessagesInternal.h"

// Each library carries its own copy of the OS layer and so its own table of this process's
// endpoints. A library that sends to a window of the program it is loaded into (the core module
// called on the box's main thread) must reach that window the way the program itself would:
// directly on the owning thread, queued from others. Going over the socket instead would wait for
// the very thread that is sending. Programs export this entry (ProgramExports.cpp).
extern "C" __attribute__((weak, visibility("default"))) int MvgbProcessWindowCall(
    int op, const char* path, uint32_t msg, int64_t wParam, int64_t lParam, const uint8_t* data, size_t size,
    int timeoutMs, int64_t* result);

namespace mvgb::os {

namespace {
constexpr int kPostTimeoutMs = 5000;
}

namespace wm {

namespace {

std::mutex gRegistryLock;
std::unordered_map<std::string, std::shared_ptr<EndpointCore>> gRegistry;

// Idle connections to other processes' endpoints, reused so that a message costs no connect and
// accept. A connection is only ever used by one sender at a time.
constexpr size_t kIdlePerEndpoint = 4;
std::mutex gPoolLock;
std::unordered_map<std::string, std::vector<int>> gIdle;
uint32_t gIdleGeneration = ForkGeneration();

// A process made by fork shares its parent's connections: answers on them could go to either
// process, so the child drops its copies (the parent's stay open) and connects anew.
void ForgetInheritedIdle() {
  const uint32_t generation = ForkGeneration();
  if (generation == gIdleGeneration) return;
  for (auto& [path, fds] : gIdle)
    for (const int fd : fds) close(fd);
  gIdle.clear();
  gIdleGeneration = generation;
}

bool StillUsable(int fd) {
  // An idle connection has nothing to read; readable means the owner closed it (or is gone).
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// Not checked here: a connection the owner has closed fails the first write (EPIPE), and
// Transmit then connects anew.
int TakeIdle(const std::string& path) {
  std::lock_guard guard(gPoolLock);
  ForgetInheritedIdle();
  auto it = gIdle.find(path);
  if (it == gIdle.end() || it->second.empty()) return -1;
  const int fd = it->second.back();
  it->second.pop_back();
  return fd;
}

}  // namespace

bool HasLiveIdle(const std::string& path) {
  std::lock_guard guard(gPoolLock);
  ForgetInheritedIdle();
  auto it = gIdle.find(path);
  if (it == gIdle.end()) return false;
  std::vector<int>& idle = it->second;
  while (!idle.empty()) {
    if (StillUsable(idle.back())) return true;
    close(idle.back());
    idle.pop_back();
  }
  return false;
}

void GiveBack(const std::string& path, int fd) {
  std::lock_guard guard(gPoolLock);
  ForgetInheritedIdle();
  auto& idle = gIdle[path];
  if (idle.size() < kIdlePerEndpoint) idle.push_back(fd);
  else close(fd);
}

namespace {

// Writes the whole frame; the socket is non-blocking, so waiting happens in WaitReady.
bool WriteFrame(int fd, const FrameHeader& header, const void* data, const Deadline& deadline) {
  iovec parts[2] = {{const_cast<FrameHeader*>(&header), sizeof header}, {const_cast<void*>(data), header.size}};
  size_t total = sizeof header + header.size, done = 0;
  while (done < total) {
    iovec rest[2];
    int count = 0;
    size_t skip = done;
    for (const iovec& part : parts) {
      if (skip >= part.iov_len) {
        skip -= part.iov_len;
        continue;
      }
      rest[count++] = {static_cast<uint8_t*>(part.iov_base) + skip, part.iov_len - skip};
      skip = 0;
    }
    msghdr msg{};
    msg.msg_iov = rest;
    msg.msg_iovlen = static_cast<size_t>(count);
    const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, deadline)) {
        errno = ETIMEDOUT;
        return false;
      }
      continue;
    }
    if (done > 0) errno = EIO;  // a frame cut short: never retried
    return false;
  }
  return true;
}

bool ReadReply(int fd, FrameHeader& header, const Deadline& deadline) {
  // The answer is never there at once (the owner has to wake up first), so the wait comes before
  // each read rather than after a read that finds nothing.
  auto* bytes = reinterpret_cast<uint8_t*>(&header);
  size_t done = 0;
  while (done < sizeof header) {
    if (!WaitReady(fd, POLLIN, deadline)) return false;
    const ssize_t n = recv(fd, bytes + done, sizeof header - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return false;  // the owner closed: it died or dropped us
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
  return header.magic == kFrameMagic && header.kind == kReplyFrame && header.size == 0;
}

// Sends one frame to another process's endpoint and, for a send, reads the answer. A pooled
// connection the owner has closed meanwhile fails before any byte arrives: then one fresh
// connection is tried.
std::optional<int64_t> Transmit(const std::string& path, const FrameHeader& header, const void* data,
                                int timeoutMs) {
  const Deadline deadline = DeadlineAfter(timeoutMs);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = attempt == 0 ? TakeIdle(path) : -1;
    const bool pooled = fd >= 0;
    if (fd < 0) fd = ConnectEndpoint(path, deadline);
    if (fd < 0) return std::nullopt;
    if (!WriteFrame(fd, header, data, deadline)) {
      const bool retry = pooled && (errno == EPIPE || errno == ECONNRESET);
      close(fd);
      if (retry) continue;
      return std::nullopt;
    }
    if (header.kind == kPostFrame) {
      GiveBack(path, fd);
      return 0;
    }
    FrameHeader reply{};
    if (!ReadReply(fd, reply, deadline)) {
      close(fd);  // an answer may still come later on it: never reuse
      return std::nullopt;
    }
    GiveBack(path, fd);
    return reply.wParam;
  }
  return std::nullopt;
}

}  // namespace

Deadline DeadlineAfter(int timeoutMs) {
  if (timeoutMs < 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

int PollTimeout(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

namespace {
std::string WindowsDirName() { return RuntimeDirName() + "/windows"; }
}  // namespace

std::string WindowsDir() {
  std::string why;
  const std::string runtime = RuntimeDir(&why);
  if (runtime.empty()) {
    OutputDebugString("MessageEndpoint: " + why);
    return {};
  }
  const std::string dir = runtime + "/windows";
  return ForceDirectories(dir, 0700) ? dir : std::string();
}

std::string EndpointPath(const std::string& className, const std::string& title) {
  // Class and title are hashed apart from each other, so ("ab", "c") and ("a", "bc") differ.
  // Only the path: finding a window must not create folders (the owner made them, see WindowsDir).
  char name[40];
  std::snprintf(name, sizeof name, "%016llx%016llx", static_cast<unsigned long long>(StableHash64(className)),
                static_cast<unsigned long long>(StableHash64(title)));
  return WindowsDirName() + "/" + name;
}

namespace {
// How long a connect may wait for room in the owner's queue: the time left, at least a moment
// (zero would mean no limit to the kernel); without a deadline, no limit. Only the connect waits
// on it: every later send and receive on the connection is non-blocking.
bool LimitConnectWait(int fd, const Deadline& deadline) {
  timeval limit{};
  if (deadline) {
    const int ms = std::max(PollTimeout(deadline), 1);
    limit.tv_sec = ms / 1000;
    limit.tv_usec = (ms % 1000) * 1000;
  }
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}
}  // namespace

int ConnectEndpoint(const std::string& path, const Deadline& deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!LimitConnectWait(fd, deadline)) {
      const int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Nothing goes to a socket another user listens on: it could have been planted under the
      // name of one of our windows.
      ucred peer{};
      socklen_t len = sizeof peer;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid()) return fd;
      OutputDebugString("MessageEndpoint: refused an endpoint of another user: " + path);
      close(fd);
      errno = EACCES;
      return -1;
    }
    const int err = errno;
    close(fd);
    if (err == EINTR && PollTimeout(deadline) != 0) continue;
    if (err == ECONNREFUSED) RemoveDeadEndpoint(path);
    errno = err == EAGAIN || err == EINTR ? ETIMEDOUT : err;  // the owner's queue stayed full
    return -1;
  }
}

void RemoveDeadEndpoint(const std::string& path) {
  // Only while holding the name's lock is it certain that no owner is binding a new socket there.
  // Without a lock file the socket is not one of ours: leave it.
  // Files are removed only in a runtime folder that is ours alone.
  if (RuntimeDir().empty()) return;
  const std::string lockPath = LockPathOf(path);
  const int lock = TryLockFile(lockPath, false);
  if (lock < 0) return;
  unlink(path.c_str());
  UnlinkAndUnlock(lockPath, lock);
}

bool WaitReady(int fd, short events, const Deadline& deadline) {
  for (;;) {
    auto own = EndpointsOfThisThread();
    std::vector<pollfd> fds;
    fds.push_back({fd, events, 0});
    for (auto& core : own) fds.push_back({core->EpollFd(), POLLIN, 0});
    const int timeout = PollTimeout(deadline);
    const int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno == EINTR) continue;
    bool ready = r > 0 && fds[0].revents != 0;
    if (!ready && r > 0) {
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents) own[i - 1]->Dispatch(true);
      continue;
    }
    for (auto& core : own) core->WakeIfDeferred();
    return ready;
  }
}

std::shared_ptr<EndpointCore> FindLocalEndpoint(const std::string& path) {
  std::lock_guard guard(gRegistryLock);
  auto it = gRegistry.find(path);
  return it == gRegistry.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<EndpointCore>> EndpointsOfThisThread() {
  std::vector<std::shared_ptr<EndpointCore>> own;
  const auto self = std::this_thread::get_id();
  std::lock_guard guard(gRegistryLock);
  for (auto& [path, core] : gRegistry)
    if (core->Owner() == self && core->IsOpen()) own.push_back(core);
  return own;
}

void RegisterLocalEndpoint(const std::shared_ptr<EndpointCore>& core) {
  std::lock_guard guard(gRegistryLock);
  gRegistry[core->Path()] = core;
}

void UnregisterLocalEndpoint(const EndpointCore* core) {
  std::lock_guard guard(gRegistryLock);
  auto it = gRegistry.find(core->Path());
  if (it != gRegistry.end() && it->second.get() == core) gRegistry.erase(it);
}

}  // namespace wm

namespace detail {

int LocalWindowCall(int op, const char* path, uint32_t msg, int64_t wParam, int64_t lParam, const uint8_t* data,
                    size_t size, int timeoutMs, int64_t* result) {
  auto core = wm::FindLocalEndpoint(path ? path : "");
  if (!core) return kNotLocal;
  switch (op) {
    case kWindowIsWindow:
      return core->IsOpen() ? 1 : 0;
    case kWindowPost:
      return core->PostLocal({msg, wParam, lParam, {}, getpid()}) ? 1 : 0;
    case kWindowSend: {
      auto r = core->SendLocal({msg, wParam, lParam, std::vector<uint8_t>(data, data + size), getpid()}, timeoutMs);
      if (!r) return 0;
      if (result) *result = *r;
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace detail

namespace {
// A window of this process that another copy of the OS layer (the program's) owns: kNotLocal
// when there is none, else the outcome of the call made there.
int ProgramWindowCall(int op, const WindowHandle& window, uint32_t msg, int64_t wParam, int64_t lParam,
                      const std::vector<uint8_t>& data, int timeoutMs, int64_t* result) {
  if (!MvgbProcessWindowCall) return detail::kNotLocal;
  return MvgbProcessWindowCall(op, window.path.c_str(), msg, wParam, lParam, data.data(), data.size(), timeoutMs,
                               result);
}
}  // namespace

std::optional<WindowHandle> FindWindow(const std::string& className, const std::string& title) {
  WindowHandle window{wm::EndpointPath(className, title)};
  if (!IsWindow(window)) return std::nullopt;
  return window;
}

bool IsWindow(const WindowHandle& window) {
  if (window.path.empty()) return false;
  if (auto core = wm::FindLocalEndpoint(window.path)) return core->IsOpen();
  if (const int r = ProgramWindowCall(detail::kWindowIsWindow, window, 0, 0, 0, {}, 0, nullptr); r != detail::kNotLocal)
    return r == 1;
  // An idle connection the owner has not closed shows a live window without waking it; a new
  // connection is kept for the next message to the window.
  if (wm::HasLiveIdle(window.path)) return true;
  // An owner that takes no connections for that long is not there for the caller either.
  const int fd = wm::ConnectEndpoint(window.path, wm::DeadlineAfter(kPostTimeoutMs));
  if (fd < 0) return false;
  wm::GiveBack(window.path, fd);
  return true;
}

bool PostMessage(const WindowHandle& window, uint32_t msg, int64_t wParam, int64_t lParam) {
  if (window.path.empty()) return false;
  if (auto core = wm::FindLocalEndpoint(window.path)) return core->PostLocal({msg, wParam, lParam, {}, getpid()});
  if (const int r = ProgramWindowCall(detail::kWindowPost, window, msg, wParam, lParam, {}, 0, nullptr);
      r != detail::kNotLocal)
    return r == 1;
  const wm::FrameHeader header{wm::kFrameMagic, wm::kPostFrame, msg, 0, wParam, lParam};
  // A post waits only when the owner has stopped reading and its socket is full: as a full
  // message queue makes a post fail on Windows, give up after a while instead of hanging.
  return wm::Transmit(window.path, header, nullptr, kPostTimeoutMs).has_value();
}

std::optional<int64_t> SendMessage(const WindowHandle& window, uint32_t msg, int64_t wParam, int64_t lParam,
                                   const std::vector<uint8_t>& data, int timeoutMs) {
  if (window.path.empty() || data.size() > kMaxMessagePayload) return std::nullopt;
  if (auto core = wm::FindLocalEndpoint(window.path))
    return core->SendLocal({msg, wParam, lParam, data, getpid()}, timeoutMs);
  int64_t result = 0;
  if (const int r = ProgramWindowCall(detail::kWindowSend, window, msg, wParam, lParam, data, timeoutMs, &result);
      r != detail::kNotLocal)
    return r == 1 ? std::optional<int64_t>(result) : std::nullopt;
  const wm::FrameHeader header{wm::kFrameMagic, wm::kSendFrame, msg, static_cast<uint32_t>(data.size()), wParam,
                               lParam};
  return wm::Transmit(window.path, header, data.data(), timeoutMs);
}

std::optional<int64_t> SendCopyData(const WindowHandle& window, int64_t dwData, const void* bytes, size_t size,
                                    int timeoutMs) {
  if (size > kMaxMessagePayload || (size > 0 && !bytes)) return std::nullopt;
  const auto* first = static_cast<const uint8_t*>(bytes);
  return SendMessage(window, WM_COPYDATA, 0, dwData, std::vector<uint8_t>(first, first + size), timeoutMs);
}

uint32_t RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;  // as Windows: no number for an empty name
  return 0xC000u + static_cast<uint32_t>(StableHash64(name) % 0x4000u);
}

int BroadcastMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
  const std::string dir = wm::WindowsDir();
  if (dir.empty()) return 0;
  std::vector<std::string> paths;
  if (DIR* folder = opendir(dir.c_str())) {
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.' || name.ends_with(".lock")) continue;
      paths.push_back(dir + "/" + name);
    }
    closedir(folder);
  }
  int reached = 0;
  for (const auto& path : paths)
    if (PostMessage(WindowHandle{path}, msg, wParam, lParam)) ++reached;
  return reached;
}

}  // namespace mvgb::os
