// The updater as real processes: the launcher copies itself into the temporary folder and starts
// the copy without contacting the server; the copy (any path inside the temporary folder, in any
// letter case) checks; a program folder the user may not write is left to the package manager.
#include <condition_variable>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "platform/Process.h"

namespace mvgb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNoOffer[] = "<Update><Version>5.2.0</Version><VersionNum>0</VersionNum></Update>";

// Whether a process runs the program file at `path`.
bool ProgramRuns(const std::string& path) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char target[4096];
    const ssize_t n = readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) found = true;
  }
  closedir(proc);
  return found;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class UpdateProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    Server.Server.Get("/up.asp", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(FLock);
      ++FRequests;
      // A held answer keeps a process that asked waiting for it.
      FChanged.wait_for(lock, 60s, [this] { return !FHold; });
      res.set_content(kNoOffer, "text/xml");
    });
    ASSERT_FALSE(Server.Start().empty());
    const std::string ini = WorldDir() + "/Deploy.ini";
    WriteFile(ini, "[Servers]\nContent=" + Server.BaseUrl() + "\n");
    setenv("MVGB_DEPLOY_INI", ini.c_str(), 1);
    TempDir = std::string(getenv("TMPDIR")) + "/";
    fs::remove(TempDir + "~MvGameBoxUp~");
  }
  void TearDown() override {
    Hold(false);
    unsetenv("MVGB_DEPLOY_INI");
    unsetenv("MVGB_PROGRAM_DIR");
  }
  void Hold(bool hold) {
    {
      std::lock_guard lock(FLock);
      FHold = hold;
    }
    FChanged.notify_all();
  }
  int Requests() {
    std::lock_guard lock(FLock);
    return FRequests;
  }
  // Runs `program` to its end; its exit code (-1 when it did not end within a minute).
  static int Run(const std::string& program) {
    auto process = os::Process::Spawn({program});
    if (!process) return -2;
    const auto code = process->WaitFor(60000);
    if (!code) process->Kill();
    return code.value_or(-1);
  }
  // A copy of the updater at `path`.
  static void PlaceUpdater(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(ProgramDir() + "Update", path, fs::copy_options::overwrite_existing);
  }

  LocalHttpServer Server;
  std::string TempDir;
  std::mutex FLock;
  std::condition_variable FChanged;
  int FRequests = 0;
  bool FHold = false;
};

TEST_F(UpdateProcessTest, LauncherStartsAPrivateCopyAndLeavesTheCheckToIt) {
  // Someone planted a link under the copy's name: it is replaced, never written through.
  const std::string victim = WorldDir() + "/victim";
  WriteFile(victim, "keep");
  const std::string copy = TempDir + "~MvGameBoxUp~";
  ASSERT_EQ(symlink(victim.c_str(), copy.c_str()), 0);

  // A launcher that asked the server itself would wait for the held answer and not end.
  Hold(true);
  ASSERT_EQ(Run(ProgramDir() + "Update"), 0);

  struct stat st{};
  ASSERT_EQ(lstat(copy.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(ReadFile(copy), ReadFile(ProgramDir() + "Update"));
  EXPECT_EQ(ReadFile(victim), "keep");

  // The copy asks, once; it ends once answered.
  ASSERT_TRUE(WaitFor([&] { return Requests() >= 1; }));
  Hold(false);
  ASSERT_TRUE(WaitFor([&] { return !ProgramRuns(copy); }));
  EXPECT_EQ(Requests(), 1);
}

TEST_F(UpdateProcessTest, APathInsideTheTemporaryFolderInAnotherLetterCaseIsTheCopy) {
  // TMPDIR is <world>/tmp; this program lies under <world>/TMP/.
  std::string upper = TempDir;
  upper.replace(upper.size() - 4, 3, "TMP");
  const std::string program = upper + "x/Update";
  PlaceUpdater(program);
  setenv("MVGB_PROGRAM_DIR", ProgramDir().c_str(), 1);
  ASSERT_EQ(Run(program), 0);
  EXPECT_EQ(Requests(), 1) << "the copy checks by itself";
  EXPECT_FALSE(fs::exists(TempDir + "~MvGameBoxUp~")) << "and copies nothing";
}

TEST_F(UpdateProcessTest, AProgramFolderTheUserMayNotWriteGetsNoCheck) {
  const std::string program = TempDir + "copy/Update";
  PlaceUpdater(program);
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable folder" : "read-only folder");
    // A program folder with what the copy needs: the download library.
    const std::string folder = NewTempDir("programs") + "/";
    fs::copy_file(ProgramDir() + "libNxDownloader.so", folder + "libNxDownloader.so");
    if (!writable) {
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    setenv("MVGB_PROGRAM_DIR", folder.c_str(), 1);
    const int before = Requests();
    ASSERT_EQ(Run(program), 0);
    EXPECT_EQ(Requests() - before, writable ? 1 : 0);
    chmod(folder.c_str(), 0700);
  }
}

}  // namespace
}  // namespace mvgb::test
