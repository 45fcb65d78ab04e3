#pragma once
// Window-message emulation. A findable top-level window owns a message endpoint: a Unix stream
// socket in <runtime>/windows/ whose name is derived from its class and title, so finding it needs
// no scan. Post sends a frame and does not wait; Send waits for the handler's result. Frames carry
// the message number, two parameters and a byte payload (WM_COPYDATA); sizes are checked and
// malformed frames are dropped.
//
// Threads: the endpoint belongs to the thread that created it; its handler only ever runs there.
// A Send from that same thread calls the handler directly (as Windows does); from another thread
// of the process it is queued to the owner and waited for. The owner drives the endpoint from its
// event loop: watch EventFd() for readability and call DispatchPending().
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mvgb::os {

inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_USER = 0x0400;
/// Largest payload a frame may carry (larger sends fail; larger incoming frames are dropped).
inline constexpr size_t kMaxMessagePayload = 16 * 1024 * 1024;

/// A window as other code refers to it (the Windows HWND): the path of its endpoint.
struct WindowHandle {
  std::string path;
  bool operator==(const WindowHandle&) const = default;
};

/// One message as the handler sees it. For WM_COPYDATA, `lParam` is the record's dwData and
/// `data` its bytes (cbData = data.size()); `sender` is the sending process id.
struct WindowMessage {
  uint32_t msg = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  std::vector<uint8_t> data;
  int32_t sender = 0;
};

using MessageHandler = std::function<int64_t(const WindowMessage&)>;

class MessageEndpoint {
 public:
  /// Creates the endpoint of a window of `className` and `title`; Valid() tells whether it listens.
  /// An endpoint left behind by a dead owner under the same name is replaced. While a live owner
  /// has that class and title, a second endpoint is not valid: FindWindow finds one window per
  /// class and title, so a second one could never be reached.
  MessageEndpoint(const std::string& className, const std::string& title, MessageHandler handler);
  ~MessageEndpoint();
  MessageEndpoint(const MessageEndpoint&) = delete;
  MessageEndpoint& operator=(const MessageEndpoint&) = delete;

  bool Valid() const;
  WindowHandle Handle() const;
  /// A file descriptor that becomes readable when messages wait (for QSocketNotifier or poll).
  int EventFd() const;
  /// Handles every message waiting now, on the calling (owning) thread. Never blocks.
  void DispatchPending();
  /// Blocks the owning thread handling messages until Quit() or `timeoutMs` (negative: forever).
  void Run(int timeoutMs = -1);
  void Quit();

  struct Impl;
 private:
  std::unique_ptr<Impl> FImpl;
};

/// The window of that class and title, when its endpoint is live (dead ones are removed).
std::optional<WindowHandle> FindWindow(const std::string& className, const std::string& title);
/// True when the window's endpoint is live.
bool IsWindow(const WindowHandle& window);
/// Sends and returns at once. False when the window is gone or the frame is too large.
bool PostMessage(const WindowHandle& window, uint32_t msg, int64_t wParam, int64_t lParam);
/// Sends and waits for the handler's result; nullopt when the window is gone, the frame is too
/// large, or no answer came within `timeoutMs` (negative: wait as long as the window lives).
std::optional<int64_t> SendMessage(const WindowHandle& window, uint32_t msg, int64_t wParam, int64_t lParam,
                                   const std::vector<uint8_t>& data = {}, int timeoutMs = -1);
/// WM_COPYDATA: SendMessage with dwData in lParam and the bytes as payload.
std::optional<int64_t> SendCopyData(const WindowHandle& window, int64_t dwData, const void* bytes, size_t size,
                                    int timeoutMs = -1);
/// The number registered for a message name: the same in every process (derived from the name),
/// in the range 0xC000-0xFFFF like Windows' registered messages.
uint32_t RegisterWindowMessage(const std::string& name);
/// Posts the message to every live endpoint; answers how many received it.
int BroadcastMessage(uint32_t msg, int64_t wParam, int64_t lParam);

}  // namespace mvgb::os
