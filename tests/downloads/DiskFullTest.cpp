// A download into a small file system of this process's own: the server sends more than fits
// without announcing a size, so nothing refuses it up front; the engine's write fails on the full
// disk and the row shows the disk-full reason. The file system is a 1 MiB tmpfs mounted in a mount
// namespace of the test process, so nothing outside it sees the mount.
#include <gtest/gtest.h>

#include <QLabel>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "BoxTestSupport.h"
#include "DownloadsTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "downloads/DownloadItem.h"
#include "downloads/DownloadsPart.h"
#include "options/ConfigClient.h"
#include "platform/BStr.h"

namespace mvgb {
namespace {

using box::TDownloadItem;

std::string ErrnoText(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool WriteProcFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

size_t ThreadCount() {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

/// Mounts a 1 MiB tmpfs at `folder` in a mount namespace of this process: with the right to make
/// one (root), else in a user namespace of its own (the user's id kept). Empty on success, else
/// why it cannot be done here. The process must not run threads yet: a namespace entered now
/// holds only the calling thread, and the threads started later inherit it.
std::string MountSmallFileSystem(const std::string& folder) {
  if (ThreadCount() != 1) return "the test process already runs threads";
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return ErrnoText("no mount namespace of our own");
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return ErrnoText("the user namespace keeps no id mapping");
  }
  // Private: the mount must not spread to the namespace the test was started in.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return ErrnoText("mount private");
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
    return ErrnoText("mount tmpfs");
  return {};
}

class DiskFull : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder = new std::string(test::NewTempDir("small-disk"));
    Unavailable = new std::string(MountSmallFileSystem(*Folder));
    test::PrepareDownloadsWorld();
  }
  static void TearDownTestSuite() {
    // The test world is removed when the program ends: the mount goes first.
    if (Unavailable->empty()) ::umount2(Folder->c_str(), MNT_DETACH);
  }
  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    if (!Unavailable->empty()) GTEST_SKIP() << "no small file system can be made here: " << *Unavailable;
    box::GetConfig()->SetAutoInstall(false);
    BStrHolder path(BStrFromUtf8(*Folder + "/"));
    ASSERT_EQ(box::GetConfig()->SetDownloadsPath(path.Get()), 0);
    Form = test::OpenBox();
    ASSERT_TRUE(Form);
  }
  void TearDown() override {
    if (Form) test::Downloads(*Form).StopAllDownloads();
    Form.reset();
  }
  static std::string* Folder;
  static std::string* Unavailable;
  test::TTestHttpServer Server;
  std::unique_ptr<box::TMainForm> Form;
};
std::string* DiskFull::Folder = nullptr;
std::string* DiskFull::Unavailable = nullptr;

TEST_F(DiskFull, AFullDiskMetWhileWritingShowsItsReason) {
  // 3 MiB in chunks, no length announced: only the writes can find the disk full.
  Server.Serve("/big.zip", {.Data = test::RandomBytes(3 << 20, 7), .Chunked = true});
  Form->DownloadFromUrl(test::BoxLink(57, "big", Server.Url("/big.zip")));
  const auto rows = test::Downloads(*Form).DownloadRows();
  ASSERT_EQ(rows.size(), 1u);
  TDownloadItem* row = rows[0];
  ASSERT_TRUE(test::WaitUntil([&] { return row->State == 12 && row->ErrorCode != 0; }, 30000));
  EXPECT_EQ(row->ErrorCode, 10003);
  auto* reason = row->Part<QLabel>("ErrorReason");
  EXPECT_TRUE(reason->isVisibleTo(row));
  EXPECT_EQ(reason->text(), QStringLiteral("磁盘剩余空间不足"));
  EXPECT_FALSE(row->Part<QLabel>("Size")->isVisibleTo(row));
  // The failure came from writing: the file system took what it could hold first.
  EXPECT_GT(Server.BytesSent(), int64_t{512} << 10);
}

}  // namespace
}  // namespace mvgb
