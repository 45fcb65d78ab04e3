// An owner that has stopped taking connections (hung, or stopped in a debugger) fills its
// listening queue: senders still give up when their time is over, they never wait for it forever.
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "RawFrames.h"
#include "platform/WindowMessages.h"
#include "platform/WindowMessagesInternal.h"

using namespace mvgb::os;

namespace {

// A socket listening under a window's name that never accepts: its queue holds one connection.
class HungOwner {
 public:
  explicit HungOwner(const std::string& path) : FPath(path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(FListener, 0) != 0)
      return;
    // Connections the owner never takes until its queue is full; how many fit depends on the
    // kernel, so fill it until a connection attempt that may not wait is refused.
    for (int i = 0; i < 64; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return;
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        FFull = errno == EAGAIN;
        return;
      }
      FQueued.push_back(fd);
    }
  }
  ~HungOwner() { Stop(); }
  bool Full() const { return FFull; }
  /// Closing the listener wakes anyone still waiting to connect.
  void Stop() {
    if (FListener >= 0) close(FListener);
    FListener = -1;
    for (const int fd : FQueued) close(fd);
    FQueued.clear();
    unlink(FPath.c_str());
  }

 private:
  std::string FPath;
  int FListener = -1;
  bool FFull = false;
  std::vector<int> FQueued;
};

TEST(HungOwners, SendersGiveUpWhenTheirTimeIsOver) {
  ASSERT_FALSE(wm::WindowsDir().empty());
  HungOwner owner(wm::EndpointPath("THungOwner", "t"));
  ASSERT_TRUE(owner.Full());
  const WindowHandle window{wm::EndpointPath("THungOwner", "t")};
  auto sent = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    const bool answered = SendMessage(window, WM_USER, 1, 2, {}, 300).has_value();
    return std::make_pair(answered, std::chrono::steady_clock::now() - start);
  });
  // Far past the send's own time; when it is still waiting, the owner goes so the test can end.
  const bool returned = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  owner.Stop();
  const auto [answered, took] = sent.get();
  EXPECT_TRUE(returned) << "the send waited for the hung owner beyond its time";
  EXPECT_FALSE(answered);
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
