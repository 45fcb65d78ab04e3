// The updater as real processes: the launcher copies itself into a new private folder in the
// temporary folder and starts the copy without contacting the server; only that copy checks; a
// program folder the user may not write is left to the package manager. The program searches no
// library beside itself.
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Launcher.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "platform/Process.h"

namespace mvgb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNoOffer[] = "<Update><Version>5.2.0</Version><VersionNum>0</VersionNum></Update>";

// The program files of running processes whose path starts with `prefix` (a file removed while it
// runs reads as "<path> (deleted)").
std::vector<std::string> ProgramsRunning(const std::string& prefix) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char target[4096];
    const ssize_t n = readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), target, sizeof(target) - 1);
    const std::string path(target, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0 && path.rfind(prefix, 0) == 0) found.push_back(path);
  }
  closedir(proc);
  return found;
}

// The copy folders in the temporary folder.
std::vector<std::string> CopyFolders(const std::string& tempDir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(tempDir))
    if (entry.path().filename().string().rfind(update::kCopyFolderPrefix, 0) == 0) found.push_back(entry.path().string());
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
    fs::remove_all(TempDir + "~MvGameBoxUp~");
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

TEST(UpdateProgramTest, SearchesNoLibraryBesideItself) {
  // The copy runs from the temporary folder: a library search path of its own folder ($ORIGIN)
  // would load whatever lies there, and a project library would need one.
  FILE* pipe = popen(("readelf -d '" + ProgramDir() + "Update'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamic;
  char buffer[4096];
  while (const size_t n = fread(buffer, 1, sizeof(buffer), pipe)) dynamic.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream lines(dynamic);
  int needed = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("RPATH"), std::string::npos) << line;
    EXPECT_EQ(line.find("RUNPATH"), std::string::npos) << line;
    const size_t open = line.find("Shared library: [");
    if (open == std::string::npos) continue;
    ++needed;
    const std::string name = line.substr(open + 17, line.find(']', open) - open - 17);
    EXPECT_FALSE(fs::exists(ProgramDir() + name)) << name << " is a library of the program folder";
  }
  EXPECT_GT(needed, 0) << dynamic;
}

TEST_F(UpdateProcessTest, LauncherStartsAPrivateCopyAndLeavesTheCheckToIt) {
  // Someone took the copy's name in the shared temporary folder: it no longer matters.
  ASSERT_TRUE(fs::create_directory(TempDir + "~MvGameBoxUp~"));

  // A launcher that asked the server itself would wait for the held answer and not end.
  Hold(true);
  ASSERT_EQ(Run(ProgramDir() + "Update"), 0);

  // The copy runs from a new folder of its own inside the temporary folder.
  std::vector<std::string> copies;
  ASSERT_TRUE(WaitFor([&] { return (copies = ProgramsRunning(TempDir + update::kCopyFolderPrefix)).size() == 1; }));
  const fs::path copy = copies[0];
  EXPECT_EQ(copy.filename(), "~MvGameBoxUp~");
  EXPECT_EQ(copy.parent_path().parent_path().string() + "/", TempDir);
  struct stat st{};
  ASSERT_EQ(lstat(copy.parent_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(ReadFile(copy.string()), ReadFile(ProgramDir() + "Update"));

  // The copy asks, once; it ends once answered and takes its folder with it.
  ASSERT_TRUE(WaitFor([&] { return Requests() >= 1; }));
  Hold(false);
  ASSERT_TRUE(WaitFor([&] { return ProgramsRunning(TempDir + update::kCopyFolderPrefix).empty(); }));
  EXPECT_EQ(Requests(), 1);
  EXPECT_TRUE(CopyFolders(TempDir).empty());
}

TEST_F(UpdateProcessTest, OnlyTheLaunchersPrivateCopyChecks) {
  // Each program is started with MVGB_PROGRAM_DIR naming the build's program folder, so one taken
  // for the copy asks the server. A launcher instead hands its copy its own folder, which has no
  // download library, so that copy ends without asking.
  std::string upper = TempDir;  // TMPDIR is <world>/tmp
  upper.replace(upper.size() - 4, 3, "TMP");
  const std::string open = update::MakeCopyFolder(TempDir);
  ASSERT_FALSE(open.empty());
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  struct Case {
    const char* Label;
    std::string Program;
    bool IsCopy;
  } cases[] = {
      {"a program folder unpacked under the temporary folder", TempDir + "x/Update", false},
      {"the copy's name in the shared temporary folder", TempDir + "~MvGameBoxUp~", false},
      {"a private folder of another name", TempDir + "mine/~MvGameBoxUp~", false},
      {"the temporary folder in another letter case", upper + update::kCopyFolderPrefix + "abcdef/~MvGameBoxUp~", false},
      {"a copy folder open to others", open + "~MvGameBoxUp~", false},
      {"another name in the copy folder", update::MakeCopyFolder(TempDir) + "Update", false},
      {"the copy", update::MakeCopyFolder(TempDir) + "~MvGameBoxUp~", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    PlaceUpdater(c.Program);
    const std::string folder = fs::path(c.Program).parent_path().string();
    // Every folder but the one left open is private, so that only its place or name differs.
    if (folder + "/" != open && folder + "/" != TempDir) {
      ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    }
    setenv("MVGB_PROGRAM_DIR", ProgramDir().c_str(), 1);
    const int before = Requests();
    ASSERT_EQ(Run(c.Program), 0);
    ASSERT_TRUE(WaitFor([&] { return ProgramsRunning(TempDir + update::kCopyFolderPrefix).empty(); }));
    EXPECT_EQ(Requests() - before, c.IsCopy ? 1 : 0);
    EXPECT_EQ(fs::exists(c.Program), !c.IsCopy) << "the copy removes itself";
  }
}

TEST_F(UpdateProcessTest, AProgramFolderTheUserMayNotWriteGetsNoCheck) {
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable folder" : "read-only folder");
    const std::string program = update::MakeCopyFolder(TempDir) + "~MvGameBoxUp~";
    PlaceUpdater(program);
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
