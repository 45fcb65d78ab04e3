// The runtime folder holds the single-instance lock, the window endpoints and the shared-memory
// locks: it is used only when it is this user's alone, and nothing is sent to an endpoint another
// user listens on. Cases with another user's files need root (to hand a folder to uid 65534).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/LockFile.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/SharedMemory.h"
#include "platform/WindowMessages.h"
#include "platform/WindowMessagesInternal.h"

namespace fs = std::filesystem;
using namespace mvgb::os;

namespace {

constexpr uid_t kOtherUser = 65534;

/// Points XDG_RUNTIME_DIR at a fresh session folder for one test and back afterwards.
class PrivateSession {
 public:
  PrivateSession() : FOld(getenv("XDG_RUNTIME_DIR")), FDir(mvgb::test::NewTempDir("session")) {
    chmod(FDir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
  }
  ~PrivateSession() { setenv("XDG_RUNTIME_DIR", FOld.c_str(), 1); }
  std::string Folder() const { return FDir + "/mvgamebox"; }
 private:
  std::string FOld;
  std::string FDir;
};

bool IsRoot() { return geteuid() == 0; }

// Each case prepares what lies at the folder's place; a refused folder is refused by every user of
// it and nothing is made inside it.
TEST(RuntimeFolder, UsedOnlyWhenItIsOursAlone) {
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void(const PrivateSession&)> prepare;
    const char* refusal;  // nullptr: usable
  };
  const Case cases[] = {
      {"missing: created 0700", false, [](const PrivateSession&) {}, nullptr},
      {"ours, 0700", false, [](const PrivateSession& s) { ASSERT_EQ(mkdir(s.Folder().c_str(), 0700), 0); }, nullptr},
      {"another user's", true,
       [](const PrivateSession& s) {
         ASSERT_EQ(mkdir(s.Folder().c_str(), 0700), 0);
         ASSERT_EQ(chown(s.Folder().c_str(), kOtherUser, kOtherUser), 0);
       },
       "another user"},
      {"ours, 0777", false,
       [](const PrivateSession& s) {
         ASSERT_EQ(mkdir(s.Folder().c_str(), 0700), 0);
         ASSERT_EQ(chmod(s.Folder().c_str(), 0777), 0);
       },
       "open to other users"},
      {"ours, 0750", false,
       [](const PrivateSession& s) {
         ASSERT_EQ(mkdir(s.Folder().c_str(), 0700), 0);
         ASSERT_EQ(chmod(s.Folder().c_str(), 0750), 0);
       },
       "open to other users"},
      {"a link to a folder of ours", false,
       [](const PrivateSession& s) {
         const std::string target = mvgb::test::NewTempDir("ours");
         ASSERT_EQ(chmod(target.c_str(), 0700), 0);
         ASSERT_EQ(symlink(target.c_str(), s.Folder().c_str()), 0);
       },
       "link"},
      {"a link to another user's folder", true,
       [](const PrivateSession& s) {
         const std::string target = mvgb::test::NewTempDir("theirs");
         ASSERT_EQ(chmod(target.c_str(), 0777), 0);
         ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
         ASSERT_EQ(symlink(target.c_str(), s.Folder().c_str()), 0);
       },
       "link"},
      {"a file", false, [](const PrivateSession& s) { mvgb::test::WriteFile(s.Folder(), "x"); }, "not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !IsRoot()) continue;  // only root can hand a folder to another user
    PrivateSession session;
    c.prepare(session);
    std::string error;
    const std::string dir = RuntimeDir(&error);
    if (!c.refusal) {
      EXPECT_EQ(dir, session.Folder());
      EXPECT_EQ(error, "");
      struct stat st {};
      ASSERT_EQ(lstat(dir.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, geteuid());
      NamedMutex mutex("runtime-folder-test");
      EXPECT_TRUE(mutex.Owned());
      MessageEndpoint endpoint("TRuntimeFolderTest", "ok", [](const WindowMessage&) { return 0; });
      EXPECT_TRUE(endpoint.Valid());
      continue;
    }
    EXPECT_EQ(dir, "");
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_NE(error.find(session.Folder()), std::string::npos) << error;
    // The real users of the folder: none of them takes it.
    NamedMutex mutex("runtime-folder-test");
    EXPECT_FALSE(mutex.Owned());
    EXPECT_FALSE(mutex.AlreadyExists());
    EXPECT_NE(mutex.Error().find(c.refusal), std::string::npos) << mutex.Error();
    MessageEndpoint endpoint("TRuntimeFolderTest", "refused", [](const WindowMessage&) { return 0; });
    EXPECT_FALSE(endpoint.Valid());
    SharedMemory area("runtime-folder-test." + std::to_string(getpid()), 64, SharedMemory::Mode::CreateNew);
    EXPECT_FALSE(area.Valid());
    std::error_code ec;
    for (const char* sub : {"mutex", "windows", "shm"})
      EXPECT_FALSE(fs::exists(fs::path(session.Folder()) / sub, ec)) << sub;
  }
}

// A window is a socket in the runtime folder, and a socket's name has room for 107 bytes: a
// folder whose path leaves no room for the windows' names is refused with the reason, not taken
// for a box that nobody could reach.
TEST(RuntimeFolder, APathTooLongForTheWindowsIsRefused) {
  PrivateSession session;
  std::string deep = session.Folder().substr(0, session.Folder().rfind('/'));
  while (deep.size() < 80) deep += "/session-folder";
  ASSERT_TRUE(ForceDirectories(deep, 0700));
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  std::string error;
  EXPECT_EQ(RuntimeDir(&error), "");
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  NamedMutex mutex("runtime-folder-test");
  EXPECT_FALSE(mutex.Owned());
  EXPECT_FALSE(mutex.AlreadyExists());
  EXPECT_NE(mutex.Error().find("too long"), std::string::npos) << mutex.Error();
}

constexpr char kEndOfTest[] = "end of test";

/// A process of another user listening on `path`, as a planted endpoint would: the socket is bound
/// as root, then the child drops to uid 65534 and listens (a peer's credentials are those it had
/// at listen). It counts every byte any connection brings until a connection sends kEndOfTest.
class ForeignListener {
 public:
  explicit ForeignListener(const std::string& path) : FPath(path) {
    int ready[2], report[2];
    if (pipe(ready) != 0 || pipe(report) != 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    FPid = fork();
    if (FPid == 0) ServeAndCount(addr, ready[1], report[1]);  // never returns
    close(ready[1]);
    close(report[1]);
    char byte = 0;
    FReady = FPid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    FReport = report[0];
  }
  ~ForeignListener() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FReport >= 0) close(FReport);
    unlink(FPath.c_str());
  }
  bool Ready() const { return FReady; }
  /// Ends the listener; the bytes it was sent before.
  long BytesReceived() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, FPath.c_str(), sizeof addr.sun_path - 1);
    long received = -1;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, kEndOfTest, sizeof kEndOfTest) == static_cast<ssize_t>(sizeof kEndOfTest) &&
        read(FReport, &received, sizeof received) != static_cast<ssize_t>(sizeof received))
      received = -1;
    if (fd >= 0) close(fd);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
    return received;
  }

 private:
  // The child: only system calls and fixed arrays (the parent may have threads).
  [[noreturn]] static void ServeAndCount(const sockaddr_un& addr, int ready, int report) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(addr.sun_path, 0666) != 0 || setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || listen(listener, 16) != 0)
      _exit(1);
    const char one = 1;
    if (write(ready, &one, 1) != 1) _exit(1);
    pollfd fds[32];
    nfds_t count = 1;
    fds[0] = {listener, POLLIN, 0};
    long received = 0;
    for (;;) {
      if (poll(fds, count, -1) < 0) continue;
      for (nfds_t i = 1; i < count; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
        } else if (n == sizeof kEndOfTest && std::memcmp(buf, kEndOfTest, sizeof kEndOfTest) == 0) {
          if (write(report, &received, sizeof received) != sizeof received) _exit(1);
          _exit(0);
        } else {
          received += n;
        }
      }
      if ((fds[0].revents & POLLIN) && count < 32) {
        const int conn = accept(listener, nullptr, nullptr);
        if (conn >= 0) fds[count++] = {conn, POLLIN, 0};
      }
    }
  }

  std::string FPath;
  pid_t FPid = -1;
  int FReport = -1;
  bool FReady = false;
};

// A socket another user listens on under the name of one of our windows (planted there while
// the folder was open, or reached through a link) is not our window: nothing is sent to it.
TEST(RuntimeFolder, NothingIsSentToAnEndpointOfAnotherUser) {
  if (!IsRoot()) GTEST_SKIP() << "only root can listen as another user";
  ASSERT_TRUE(ForceDirectories(RuntimeDir() + "/windows", 0700));
  const std::string path = wm::EndpointPath("TMainForm", "planted");
  ForeignListener listener(path);
  ASSERT_TRUE(listener.Ready());
  EXPECT_FALSE(FindWindow("TMainForm", "planted").has_value());
  const WindowHandle planted{path};
  EXPECT_FALSE(IsWindow(planted));
  EXPECT_FALSE(PostMessage(planted, WM_USER, 1, 2));
  const std::string request = R"({"apiName":"DownloadTask","shareName":"nixo.1"})";
  EXPECT_FALSE(SendCopyData(planted, 0, request.data(), request.size(), 2000).has_value());
  EXPECT_EQ(listener.BytesReceived(), 0);
  EXPECT_TRUE(fs::exists(path));  // not ours to remove either
}

// Area names live in /dev/shm, where every user may create files: an area another user made under
// one of our names is not opened.
TEST(RuntimeFolder, ASharedMemoryAreaOfAnotherUserIsNotOpened) {
  if (!IsRoot()) GTEST_SKIP() << "only root can make an area for another user";
  const std::string name = "planted." + std::to_string(getpid());
  char scope[20];
  std::snprintf(scope, sizeof scope, "%016llx", static_cast<unsigned long long>(StableHash64(RuntimeDirName())));
  const std::string shmName = "/mvgb-" + std::to_string(geteuid()) + "-" + scope + "-" + name;
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  ASSERT_EQ(fchown(fd, kOtherUser, kOtherUser), 0);
  close(fd);
  EXPECT_FALSE(SharedMemory(name, 4096, SharedMemory::Mode::OpenExisting).Valid());
  EXPECT_FALSE(SharedMemory(name, 4096, SharedMemory::Mode::CreateOrOpen).Valid());
  shm_unlink(shmName.c_str());
}

}  // namespace
