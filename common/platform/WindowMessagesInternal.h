#pragma once
// Internals shared by the message endpoint (the receiving side) and the free functions (the
// sending side) of the window-message emulation. Not part of the OS layer's API.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/WindowMessages.h"

namespace mvgb::os::wm {

/// Every frame starts with this header; `size` payload bytes follow. A reply carries the
/// handler's result in `wParam` and no payload.
struct FrameHeader {
  uint32_t magic;
  uint32_t kind;
  uint32_t msg;
  uint32_t size;
  int64_t wParam;
  int64_t lParam;
};
static_assert(sizeof(FrameHeader) == 32);

inline constexpr uint32_t kFrameMagic = 0x4D47564D;  // "MVGM"
enum FrameKind : uint32_t { kPostFrame = 1, kSendFrame = 2, kReplyFrame = 3 };

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
Deadline DeadlineAfter(int timeoutMs);
/// Milliseconds left until the deadline for poll(): -1 without one, 0 once it has passed.
int PollTimeout(const Deadline& deadline);

/// The folder of endpoints (created 0700); empty when it cannot be made.
std::string WindowsDir();
/// The endpoint path of a window: a hash of class and title, so any text fits a socket name. The
/// folder is not created here: an owner calls WindowsDir first.
std::string EndpointPath(const std::string& className, const std::string& title);
inline std::string LockPathOf(const std::string& endpointPath) { return endpointPath + ".lock"; }
/// Connects to an endpoint (a blocking socket, close-on-exec). -1 with errno when it cannot;
/// an endpoint that refuses is dead and removed on the way. An owner that takes no connections
/// fills its queue, and a connect then waits for room: never past `deadline` (ETIMEDOUT).
int ConnectEndpoint(const std::string& path, const Deadline& deadline);
/// True when this process keeps an idle connection to the endpoint that its owner has not closed
/// (connections the owner closed are dropped on the way).
bool HasLiveIdle(const std::string& path);
/// Keeps a connection to the endpoint for the next message (or closes it when enough are kept).
void GiveBack(const std::string& path, int fd);
/// Removes a dead endpoint's files when no live owner holds its lock.
void RemoveDeadEndpoint(const std::string& path);

/// Waits until `fd` is ready for `events` or the deadline passes, handling sent messages that
/// arrive meanwhile for endpoints of the calling thread (as Windows does while a send waits), so
/// two threads or processes that send to each other do not deadlock. True when `fd` is ready.
bool WaitReady(int fd, short events, const Deadline& deadline);

/// A message from this process for an endpoint owned by another of its threads.
struct LocalItem {
  WindowMessage message;
  bool wantsReply = false;
  std::mutex lock;
  bool finished = false;
  std::optional<int64_t> result;
  int doneFd = -1;  // an eventfd the waiting sender polls
  ~LocalItem();
  void Finish(std::optional<int64_t> value);
};

/// One accepted connection of an endpoint.
struct Connection {
  int fd = -1;
  int32_t pid = 0;
  // Bytes read and not yet taken as frames. Frames are taken from the front one by one: a deque
  // keeps that linear when a burst of many small frames arrives at once.
  std::deque<uint8_t> in;
  std::vector<uint8_t> out;  // replies the socket has not taken yet
  uint32_t watching = 0;     // the epoll events asked for (0: not watched)
  int handling = 0;          // sends taken from `in` whose handler has not returned yet
  bool eof = false;
  bool closed = false;
};

/// Reply bytes an endpoint keeps for one connection whose sender does not read them; past this
/// the sender is dropped. A sender that waits for each answer never has more than one reply
/// (32 bytes) outstanding.
inline constexpr size_t kMaxQueuedReplyBytes = 64 * 1024;

/// The receiving side of an endpoint. It lives apart from MessageEndpoint so that a handler that
/// destroys its own window leaves the running dispatch something valid to finish with.
class EndpointCore : public std::enable_shared_from_this<EndpointCore> {
 public:
  EndpointCore(const std::string& path, MessageHandler handler);
  ~EndpointCore();
  bool Open();
  void Close();
  bool IsOpen() const { return FOpen; }  // also asked by other threads of the process
  const std::string& Path() const { return FPath; }
  int EpollFd() const { return FEpollFd; }
  std::thread::id Owner() const { return FOwner; }

  /// Reads what waits and handles it. With `sendsOnly`, posted messages are kept for later.
  void Dispatch(bool sendsOnly);
  void Run(int timeoutMs);
  void Quit();
  /// Makes EventFd() readable again when posts were kept back during a send's wait.
  void WakeIfDeferred();
  /// Delivery from this process: same-thread sends call the handler directly; everything else
  /// goes through the owner's local queue.
  std::optional<int64_t> SendLocal(WindowMessage message, int timeoutMs);
  bool PostLocal(WindowMessage message);

 private:
  int64_t Handle(const WindowMessage& message);
  void AcceptAll();
  void ReadConnection(const std::shared_ptr<Connection>& conn);
  void HandleFrames(const std::shared_ptr<Connection>& conn, bool sendsOnly);
  void Reply(const std::shared_ptr<Connection>& conn, uint32_t msg, int64_t result);
  void Flush(const std::shared_ptr<Connection>& conn);
  void Watch(const std::shared_ptr<Connection>& conn);
  void Drop(const std::shared_ptr<Connection>& conn);
  void Signal();

  std::string FPath;
  MessageHandler FHandler;
  std::thread::id FOwner;
  std::atomic<bool> FOpen{false};
  int FLockFd = -1;
  int FListenFd = -1;
  int FEpollFd = -1;
  int FEventFd = -1;
  std::map<int, std::shared_ptr<Connection>> FConnections;
  std::unique_ptr<uint8_t[]> FScratch;  // receive buffer, allocated on first use
  std::deque<WindowMessage> FDeferredPosts;  // posts that arrived while a send was waiting
  std::mutex FQueueLock;
  std::deque<std::shared_ptr<LocalItem>> FQueue;
  bool FQueueClosed = false;
  std::atomic<bool> FQuit{false};
};

/// This process's endpoints by path.
std::shared_ptr<EndpointCore> FindLocalEndpoint(const std::string& path);
std::vector<std::shared_ptr<EndpointCore>> EndpointsOfThisThread();
void RegisterLocalEndpoint(const std::shared_ptr<EndpointCore>& core);
void UnregisterLocalEndpoint(const EndpointCore* core);

}  // namespace mvgb::os::wm
