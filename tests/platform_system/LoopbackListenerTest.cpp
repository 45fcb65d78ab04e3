// Whose server listens on a loopback port, read from the kernel's socket tables with real
// listening sockets: this process's own, and (as root) a child's that dropped to uid 65534.
#include <cstring>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/LoopbackListener.h"

using mvgb::os::IsLoopbackHost;
using mvgb::os::LoopbackListenerIsOwn;

namespace {

constexpr uid_t kOtherUser = 65534;

/// A bound TCP socket on `address` ("127.0.0.1", "::1", "0.0.0.0", "::") and `port` (0: any).
int Bind(const std::string& address, uint16_t port) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  int family = AF_INET;
  if (address.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) return -1;
    size = sizeof *v4;
  } else {
    family = AF_INET6;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) return -1;
    size = sizeof *v6;
  }
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (family == AF_INET6) {
    const int only = 1;  // leave the IPv4 side of the port to the other sockets of a case
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) return 0;
  return ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

/// A socket of this process listening on `address`:`port`.
struct OwnListener {
  OwnListener(const std::string& address, uint16_t port) : fd(Bind(address, port)) {
    if (fd >= 0 && listen(fd, 4) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~OwnListener() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

/// A child that drops to uid 65534, then listens on `address`:`port` until it is killed.
struct ForeignListener {
  ForeignListener(const std::string& address, uint16_t port) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The tables name the user who made the socket, so it is made after the drop.
      if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
          setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
        _exit(1);
      const int fd = Bind(address, port);
      if (fd < 0 || listen(fd, 4) != 0) _exit(1);
      const char one = 1;
      if (write(ready[1], &one, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    listening = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~ForeignListener() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  bool listening = false;
};

/// A port nobody listens on right now (bound, not listening, while the case runs).
struct FreePort {
  FreePort() : fd(Bind("127.0.0.1", 0)), port(PortOf(fd)) {}
  ~FreePort() {
    if (fd >= 0) close(fd);
  }
  int fd;
  uint16_t port;
};

TEST(LoopbackListener, LoopbackHosts) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "localhost", "LocalHost", "::ffff:127.0.0.1",
                           "0.0.0.0", "::", "[::]", "localhost.", "portal.localhost", "Portal.LOCALHOST.", "127.0.0.1."})
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  for (const char* host : {"", ".", "10.0.0.1", "portal.example", "127.0.0.1.example", "localhost.example",
                           "portallocalhost", ".localhost.example"})
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

/// An IPv4 address of one of this machine's interfaces other than loopback; empty when it has none.
std::string InterfaceAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (const ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) && std::string(text).rfind("127.", 0) != 0) found = text;
  }
  freeifaddrs(list);
  return found;
}

// Any local user may listen on an address of this machine's network interfaces as well: a server
// there counts as this user's only when it is. No connection is made; the sockets only listen.
TEST(LoopbackListener, AnAddressOfThisMachinesInterfacesIsCheckedToo) {
  const std::string address = InterfaceAddress();
  if (address.empty()) GTEST_SKIP() << "no interface address besides loopback";
  EXPECT_TRUE(IsLoopbackHost(address));
  OwnListener own(address, 0);
  ASSERT_GE(own.fd, 0);
  EXPECT_TRUE(LoopbackListenerIsOwn(address, PortOf(own.fd)));
  if (geteuid() != 0) return;  // only root can listen as another user
  FreePort free;
  const uint16_t port = free.port;
  close(free.fd);
  free.fd = -1;
  ForeignListener theirs(address, port);
  ASSERT_TRUE(theirs.listening);
  EXPECT_FALSE(LoopbackListenerIsOwn(address, port));
}

TEST(LoopbackListener, OwnServersOnlyAndEverySocketThatCouldTakeTheConnection) {
  {
    SCOPED_TRACE("nobody listens");
    FreePort free;
    ASSERT_NE(free.port, 0);
    EXPECT_FALSE(LoopbackListenerIsOwn("127.0.0.1", free.port));
    EXPECT_FALSE(LoopbackListenerIsOwn("localhost", free.port));
  }
  {
    SCOPED_TRACE("ours on 127.0.0.1");
    OwnListener own("127.0.0.1", 0);
    const uint16_t port = PortOf(own.fd);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(LoopbackListenerIsOwn("127.0.0.1", port));
    EXPECT_TRUE(LoopbackListenerIsOwn("localhost", port));
    EXPECT_FALSE(LoopbackListenerIsOwn("::1", port));  // nobody there
    EXPECT_FALSE(LoopbackListenerIsOwn("portal.example", port));
    EXPECT_TRUE(LoopbackListenerIsOwn("0.0.0.0", port));
  }
  {
    SCOPED_TRACE("ours on the IPv6 wildcard and on ::1");
    OwnListener any("::", 0);
    const uint16_t port = PortOf(any.fd);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(LoopbackListenerIsOwn("::1", port));
    EXPECT_TRUE(LoopbackListenerIsOwn("[::1]", port));
    EXPECT_TRUE(LoopbackListenerIsOwn("127.0.0.1", port));  // the table does not tell if it takes IPv4
  }
  if (geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  struct Case {
    const char* name;
    const char* foreign;  // where uid 65534 listens
    const char* own;      // where we listen on the same port, or nullptr
    const char* host;
    bool own_expected;
  };
  const Case cases[] = {
      {"theirs on the address", "127.0.0.1", nullptr, "127.0.0.1", false},
      {"theirs on the wildcard", "0.0.0.0", nullptr, "127.0.0.1", false},
      {"theirs on the IPv6 wildcard", "::", nullptr, "127.0.0.1", false},
      {"theirs on ::1, ours on 127.0.0.1", "::1", "127.0.0.1", "localhost", false},
      {"theirs on ::1, ours on 127.0.0.1, asked for 127.0.0.1", "::1", "127.0.0.1", "127.0.0.1", true},
      {"theirs on another loopback address", "127.0.0.2", "127.0.0.1", "127.0.0.1", true},
      {"theirs on 127.0.0.1, asked for the unspecified address", "127.0.0.1", nullptr, "0.0.0.0", false},
      {"theirs on ::1, asked for a name under localhost", "::1", "127.0.0.1", "portal.localhost", false},
      {"theirs on 127.0.0.1, asked for localhost with the root's dot", "127.0.0.1", nullptr, "localhost.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreePort free;
    ASSERT_NE(free.port, 0);
    const uint16_t port = free.port;
    close(free.fd);
    free.fd = -1;
    ForeignListener theirs(c.foreign, port);
    ASSERT_TRUE(theirs.listening);
    std::unique_ptr<OwnListener> ours;
    if (c.own) {
      ours = std::make_unique<OwnListener>(c.own, port);
      ASSERT_GE(ours->fd, 0);
    }
    EXPECT_EQ(LoopbackListenerIsOwn(c.host, port), c.own_expected);
  }
}

}  // namespace
