#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Debug.h"
#include "platform/LockFile.h"
#include "platform/WindowMessagesInternal.h"

namespace mvgb::os {

namespace wm {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Bytes read from one connection per dispatch: a flooding sender cannot starve the others, and
// the level-triggered EventFd() stays readable until the rest is read.
constexpr size_t kReadBudget = 1024 * 1024;

bool TakeNameLock(const std::string& path, int& lockFd) {
  // The lock is busy either because a live owner holds the name (its socket accepts), or for a
  // moment because a finder is removing a dead endpoint or another creator is binding.
  const auto giveUp = Clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    lockFd = TryLockFile(LockPathOf(path));
    if (lockFd >= 0) return true;
    if (errno != EWOULDBLOCK) return false;
    const int probe = ConnectEndpoint(path, giveUp);
    if (probe >= 0) {
      close(probe);
      return false;
    }
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

LocalItem::~LocalItem() {
  if (doneFd >= 0) close(doneFd);
}

void LocalItem::Finish(std::optional<int64_t> value) {
  {
    std::lock_guard guard(lock);
    if (finished) return;
    finished = true;
    result = value;
  }
  if (doneFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(doneFd, &one, sizeof one);
  }
}

EndpointCore::EndpointCore(const std::string& path, MessageHandler handler)
    : FPath(path), FHandler(std::move(handler)), FOwner(std::this_thread::get_id()) {}

EndpointCore::~EndpointCore() { Close(); }

bool EndpointCore::Open() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (FPath.size() >= sizeof addr.sun_path) {
    OutputDebugString("MessageEndpoint: socket path too long: " + FPath);
    return false;
  }
  std::memcpy(addr.sun_path, FPath.c_str(), FPath.size() + 1);
  if (!TakeNameLock(FPath, FLockFd)) {
    OutputDebugString("MessageEndpoint: name in use by a live window: " + FPath);
    return false;
  }
  unlink(FPath.c_str());  // a dead owner's socket
  FListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  FEpollFd = epoll_create1(EPOLL_CLOEXEC);
  FEventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  bool ok = FListenFd >= 0 && FEpollFd >= 0 && FEventFd >= 0 &&
            bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            chmod(FPath.c_str(), 0600) == 0 && listen(FListenFd, SOMAXCONN) == 0;
  if (ok) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = FListenFd;
    ok = epoll_ctl(FEpollFd, EPOLL_CTL_ADD, FListenFd, &ev) == 0;
    ev.data.fd = FEventFd;
    ok = ok && epoll_ctl(FEpollFd, EPOLL_CTL_ADD, FEventFd, &ev) == 0;
  }
  if (!ok) {
    OutputDebugString(std::string("MessageEndpoint: cannot listen: ") + std::strerror(errno));
    Close();
    return false;
  }
  FOpen = true;
  return true;
}

void EndpointCore::Close() {
  FOpen = false;
  std::deque<std::shared_ptr<LocalItem>> pending;
  {
    std::lock_guard guard(FQueueLock);
    FQueueClosed = true;
    pending.swap(FQueue);
  }
  for (auto& item : pending) item->Finish(std::nullopt);
  if (FListenFd >= 0) {
    unlink(FPath.c_str());
    close(FListenFd);
    FListenFd = -1;
  }
  if (FLockFd >= 0) UnlinkAndUnlock(LockPathOf(FPath), FLockFd);
  FLockFd = -1;
  for (auto& [fd, conn] : FConnections) {
    close(fd);
    conn->closed = true;
  }
  FConnections.clear();
  FDeferredPosts.clear();
  if (FEpollFd >= 0) close(FEpollFd);
  if (FEventFd >= 0) close(FEventFd);
  FEpollFd = FEventFd = -1;
}

void EndpointCore::Signal() {
  const uint64_t one = 1;
  if (FEventFd >= 0) [[maybe_unused]] ssize_t n = write(FEventFd, &one, sizeof one);
}

int64_t EndpointCore::Handle(const WindowMessage& message) {
  if (!FHandler) return 0;
  try {
    return FHandler(message);
  } catch (const std::exception& e) {
    // The sender must get its answer and the owner keep running whatever one message does.
    OutputDebugString(std::string("MessageEndpoint: handler failed: ") + e.what());
  } catch (...) {
    OutputDebugString("MessageEndpoint: handler failed");
  }
  return 0;
}

void EndpointCore::AcceptAll() {
  for (int i = 0; i < 64 && FListenFd >= 0; ++i) {
    const int fd = accept4(FListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: none left; anything else: try again on the next readiness
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);  // only the user's own processes may talk to their windows
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(FEpollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      continue;
    }
    auto conn = std::make_shared<Connection>();
    conn->fd = fd;
    conn->pid = cred.pid;
    conn->watching = EPOLLIN;
    FConnections[fd] = conn;
  }
}

void EndpointCore::ReadConnection(const std::shared_ptr<Connection>& conn) {
  if (!FScratch) FScratch = std::make_unique_for_overwrite<uint8_t[]>(kReadChunk);
  size_t budget = kReadBudget;
  while (!conn->eof && budget > 0) {
    const size_t want = std::min(kReadChunk, budget);
    const ssize_t n = recv(conn->fd, FScratch.get(), want, MSG_DONTWAIT);
    if (n > 0) {
      conn->in.insert(conn->in.end(), FScratch.get(), FScratch.get() + n);
      budget -= static_cast<size_t>(n);
      if (static_cast<size_t>(n) < want) return;  // drained for now
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of stream or a broken connection: stop reading it; frames read so far still count, and
    // replies still queued for it still go out.
    conn->eof = true;
    Watch(conn);
  }
}

void EndpointCore::Watch(const std::shared_ptr<Connection>& conn) {
  if (conn->closed || FEpollFd < 0) return;
  const uint32_t wanted = (conn->eof ? 0u : static_cast<uint32_t>(EPOLLIN)) |
                          (conn->out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
  if (wanted == conn->watching) return;
  epoll_event ev{};
  ev.events = wanted;
  ev.data.fd = conn->fd;
  const int op = wanted == 0 ? EPOLL_CTL_DEL : conn->watching == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (epoll_ctl(FEpollFd, op, conn->fd, &ev) != 0 && wanted != 0) {
    Drop(conn);  // a connection that can no longer be watched would never get its replies
    return;
  }
  conn->watching = wanted;
}

void EndpointCore::Drop(const std::shared_ptr<Connection>& conn) {
  if (conn->closed) return;
  conn->closed = true;
  if (FEpollFd >= 0) epoll_ctl(FEpollFd, EPOLL_CTL_DEL, conn->fd, nullptr);
  close(conn->fd);
  FConnections.erase(conn->fd);
  conn->in.clear();
  conn->out.clear();
}

void EndpointCore::Reply(const std::shared_ptr<Connection>& conn, uint32_t msg, int64_t result) {
  if (conn->closed) return;
  // The owner never waits for a sender: a reply the socket does not take at once is queued and
  // goes out when the socket is writable. A sender that keeps sending without reading its
  // replies is dropped once its queue passes the bound.
  const FrameHeader header{kFrameMagic, kReplyFrame, msg, 0, result, 0};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  conn->out.insert(conn->out.end(), bytes, bytes + sizeof header);
  if (conn->out.size() > kMaxQueuedReplyBytes) {
    OutputDebugString("MessageEndpoint: a sender does not read its replies; connection dropped");
    Drop(conn);
    return;
  }
  Flush(conn);
}

void EndpointCore::Flush(const std::shared_ptr<Connection>& conn) {
  size_t done = 0;
  while (!conn->closed && done < conn->out.size()) {
    const ssize_t n = send(conn->fd, conn->out.data() + done, conn->out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Drop(conn);  // the sender is gone (EPIPE)
    return;
  }
  if (conn->closed) return;
  conn->out.erase(conn->out.begin(), conn->out.begin() + static_cast<ptrdiff_t>(done));
  Watch(conn);
}

void EndpointCore::HandleFrames(const std::shared_ptr<Connection>& conn, bool sendsOnly) {
  auto self = shared_from_this();  // a handler may destroy the window
  while (!conn->closed && IsOpen()) {
    if (conn->in.size() < sizeof(FrameHeader)) break;
    FrameHeader header;
    uint8_t headerBytes[sizeof header];
    std::copy_n(conn->in.begin(), sizeof header, headerBytes);
    std::memcpy(&header, headerBytes, sizeof header);
    if (header.magic != kFrameMagic || (header.kind != kPostFrame && header.kind != kSendFrame) ||
        header.size > kMaxMessagePayload) {
      OutputDebugString("MessageEndpoint: malformed frame; connection dropped");
      Drop(conn);
      return;
    }
    const size_t total = sizeof header + header.size;
    if (conn->in.size() < total) break;
    WindowMessage message;
    message.msg = header.msg;
    message.wParam = header.wParam;
    message.lParam = header.lParam;
    message.data.assign(conn->in.begin() + sizeof header, conn->in.begin() + static_cast<ptrdiff_t>(total));
    message.sender = conn->pid;
    conn->in.erase(conn->in.begin(), conn->in.begin() + static_cast<ptrdiff_t>(total));
    if (header.kind == kPostFrame) {
      if (sendsOnly) FDeferredPosts.push_back(std::move(message));
      else Handle(message);
    } else {
      // A nested loop inside the handler may see the end of the stream meanwhile; the answer
      // still has to go out before the connection does.
      ++conn->handling;
      const int64_t result = Handle(message);
      --conn->handling;
      Reply(conn, header.msg, result);
    }
  }
  if (conn->eof && !conn->closed) {
    // Whatever is left can never become a frame; the connection goes once its replies are out.
    if (!conn->in.empty()) OutputDebugString("MessageEndpoint: connection ended inside a frame");
    conn->in.clear();
    if (conn->out.empty() && conn->handling == 0) Drop(conn);
  }
}

void EndpointCore::Dispatch(bool sendsOnly) {
  if (!IsOpen()) return;
  auto self = shared_from_this();
  if (!sendsOnly) {
    while (!FDeferredPosts.empty() && IsOpen()) {
      WindowMessage message = std::move(FDeferredPosts.front());
      FDeferredPosts.pop_front();
      Handle(message);
    }
  }
  // Collect what is ready first, then handle it: handlers may dispatch again (nested loops).
  std::vector<std::shared_ptr<Connection>> ready;
  epoll_event events[64];
  int n = 64;
  for (int round = 0; round < 16 && n == 64; ++round) {  // a full batch: more may be ready
    do {
      n = IsOpen() ? epoll_wait(FEpollFd, events, 64, 0) : 0;
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == FListenFd) {
        AcceptAll();
      } else if (fd == FEventFd) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = read(FEventFd, &count, sizeof count);
      } else if (auto it = FConnections.find(fd); it != FConnections.end()) {
        const std::shared_ptr<Connection> conn = it->second;
        const uint32_t happened = events[i].events;
        if ((happened & EPOLLOUT) || ((happened & (EPOLLHUP | EPOLLERR)) && !conn->out.empty())) {
          Flush(conn);
          // A sender that stopped writing goes once it has every answer (frames still waiting
          // in `in` or being handled belong to a dispatch further up the stack, which drops it
          // when done).
          if (!conn->closed && conn->eof && conn->out.empty() && conn->in.empty() && conn->handling == 0)
            Drop(conn);
        }
        if (!conn->closed && (happened & ~static_cast<uint32_t>(EPOLLOUT))) {
          ReadConnection(conn);
          ready.push_back(conn);
        }
      }
    }
  }
  // The local queue: messages of other threads of this process.
  std::deque<std::shared_ptr<LocalItem>> items;
  {
    std::lock_guard guard(FQueueLock);
    items.swap(FQueue);
  }
  while (!items.empty()) {
    auto item = std::move(items.front());
    items.pop_front();
    if (!IsOpen()) {
      item->Finish(std::nullopt);
    } else if (item->wantsReply) {
      item->Finish(Handle(item->message));
    } else if (sendsOnly) {
      FDeferredPosts.push_back(std::move(item->message));
    } else {
      Handle(item->message);
    }
  }
  for (auto& conn : ready) HandleFrames(conn, sendsOnly);
}

void EndpointCore::Run(int timeoutMs) {
  auto self = shared_from_this();
  const Deadline deadline = DeadlineAfter(timeoutMs);
  while (!FQuit && IsOpen()) {
    if (!FDeferredPosts.empty()) {
      Dispatch(false);
      continue;
    }
    pollfd p{FEpollFd, POLLIN, 0};
    const int timeout = PollTimeout(deadline);
    const int r = poll(&p, 1, timeout);
    if (r > 0) Dispatch(false);
    else if (r == 0 && timeout >= 0) break;
    else if (r < 0 && errno != EINTR) break;
  }
  FQuit = false;
}

void EndpointCore::Quit() {
  FQuit = true;
  std::lock_guard guard(FQueueLock);  // Close() may be running on the owner thread
  if (!FQueueClosed) Signal();
}

void EndpointCore::WakeIfDeferred() {
  if (!FDeferredPosts.empty()) Signal();
}

std::optional<int64_t> EndpointCore::SendLocal(WindowMessage message, int timeoutMs) {
  if (std::this_thread::get_id() == FOwner) {
    if (!IsOpen()) return std::nullopt;
    auto self = shared_from_this();
    return Handle(message);
  }
  auto item = std::make_shared<LocalItem>();
  item->message = std::move(message);
  item->wantsReply = true;
  item->doneFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (item->doneFd < 0) return std::nullopt;
  {
    std::lock_guard guard(FQueueLock);
    if (FQueueClosed) return std::nullopt;
    FQueue.push_back(item);
    Signal();
  }
  WaitReady(item->doneFd, POLLIN, DeadlineAfter(timeoutMs));
  std::lock_guard guard(item->lock);
  if (!item->finished) {
    item->finished = true;  // too late now: a later answer is dropped
    return std::nullopt;
  }
  return item->result;
}

bool EndpointCore::PostLocal(WindowMessage message) {
  auto item = std::make_shared<LocalItem>();
  item->message = std::move(message);
  std::lock_guard guard(FQueueLock);
  if (FQueueClosed) return false;
  FQueue.push_back(std::move(item));
  Signal();
  return true;
}

}  // namespace wm

struct MessageEndpoint::Impl {
  std::shared_ptr<wm::EndpointCore> core;
};

MessageEndpoint::MessageEndpoint(const std::string& className, const std::string& title, MessageHandler handler)
    : FImpl(std::make_unique<Impl>()) {
  const std::string dir = wm::WindowsDir();
  if (dir.empty()) return;
  auto core = std::make_shared<wm::EndpointCore>(wm::EndpointPath(className, title), std::move(handler));
  if (!core->Open()) return;
  FImpl->core = core;
  wm::RegisterLocalEndpoint(core);
}

MessageEndpoint::~MessageEndpoint() {
  if (FImpl->core) {
    wm::UnregisterLocalEndpoint(FImpl->core.get());
    FImpl->core->Close();
  }
}

bool MessageEndpoint::Valid() const { return FImpl->core && FImpl->core->IsOpen(); }

WindowHandle MessageEndpoint::Handle() const {
  return FImpl->core ? WindowHandle{FImpl->core->Path()} : WindowHandle{};
}

int MessageEndpoint::EventFd() const { return FImpl->core ? FImpl->core->EpollFd() : -1; }

void MessageEndpoint::DispatchPending() {
  if (auto core = FImpl->core) core->Dispatch(false);
}

void MessageEndpoint::Run(int timeoutMs) {
  if (auto core = FImpl->core) {
    core->Run(timeoutMs);
  } else if (timeoutMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  }
}

void MessageEndpoint::Quit() {
  if (FImpl->core) FImpl->core->Quit();
}

}  // namespace mvgb::os
