// Processes: argument vectors reach the child exactly (no shell), exit codes, working folder, and
// the program-start rule (execute bit, wine for PE files, xdg-open for the rest).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "SystemTestUtil.h"
#include "platform/Paths.h"

namespace mvgb::test {
namespace {
using os::Process;

/// Puts a folder with links named "wine" and/or "xdg-open" to the child program first in PATH;
/// those record their arguments to `record`. Restores PATH when it ends.
class FakeTools {
 public:
  FakeTools(std::initializer_list<const char*> tools, bool keepPath = true) : FOldPath(getenv("PATH") ? getenv("PATH") : "") {
    FDir = NewTempDir("bin");
    for (const char* t : tools) EXPECT_EQ(symlink(ChildProgram().c_str(), (FDir + "/" + t).c_str()), 0);
    FRecord = FDir + "/record";
    setenv("PATH", (keepPath ? FDir + ":" + FOldPath : FDir).c_str(), 1);
    setenv("MVGB_TEST_RECORD", FRecord.c_str(), 1);
  }
  ~FakeTools() {
    setenv("PATH", FOldPath.c_str(), 1);
    unsetenv("MVGB_TEST_RECORD");
  }
  const std::string& Record() const { return FRecord; }
  /// The recorded arguments once the tool has written them (the tool may not be waited for).
  std::vector<std::string> AwaitRecord() const {
    for (int i = 0; i < 1000 && !os::FileExists(FRecord); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto r = ReadRecords(FRecord);
    if (!r.empty()) r.erase(r.begin());  // the working folder
    return r;
  }
 private:
  std::string FOldPath, FDir, FRecord;
};

bool HasZombieChildren() {
  const std::string me = std::to_string(getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid ...
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me && state == "Z") return true;
  }
  return false;
}

TEST(ProcessTest, ArgumentsReachTheChildExactlyWithoutAShell) {
  const std::string dir = NewTempDir("work");
  const std::string out = dir + "/argv";
  const std::string marker = dir + "/touched";
  const std::vector<std::string> args = {"two words", "quote\"inside", "'single'", "中文 参数", "; touch " + marker,
                                         "$(touch " + marker + ")", "", "back\\slash\\", "*", "%1 %u"};
  std::vector<std::string> argv = {ChildProgram(), "argv", out};
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = Process::Spawn(argv, dir);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(), 0);
  auto records = ReadRecords(out);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], std::filesystem::canonical(dir).string());  // the working folder
  records.erase(records.begin());
  EXPECT_EQ(records, args);
  EXPECT_FALSE(os::FileExists(marker));
}

TEST(ProcessTest, ChildInheritsOnlyTheStandardDescriptors) {
  const std::string dir = NewTempDir("fds");
  const int file = open((dir + "/held").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(file, 0);
  const int leaky = fcntl(file, F_DUPFD, 200);  // a high number, without close-on-exec
  close(file);
  ASSERT_GE(leaky, 200);
  EXPECT_EQ(RunChild({"fds", dir + "/list"}), 0);
  close(leaky);
  // The three standard ones and the one the child's listing opens itself.
  std::istringstream list(ReadFile(dir + "/list"));
  std::set<int> fds;
  for (int fd; list >> fd;) fds.insert(fd);
  EXPECT_EQ(fds.count(leaky), 0u);
  EXPECT_LE(fds.size(), 4u);
}

TEST(ProcessTest, ExitCodesWaitingAndKilling) {
  for (int code : {0, 3, 255}) EXPECT_EQ(RunChild({"exit", std::to_string(code)}), code) << code;

  auto sleeper = Process::Spawn({ChildProgram(), "sleep"});
  ASSERT_TRUE(sleeper);
  EXPECT_TRUE(sleeper->Running());
  EXPECT_FALSE(sleeper->WaitFor(50));
  sleeper->Kill(15);
  EXPECT_EQ(sleeper->WaitFor(10000), 128 + 15);
  EXPECT_FALSE(sleeper->Running());
  EXPECT_EQ(sleeper->Wait(), 128 + 15);  // asked again: the same answer

  EXPECT_FALSE(Process::Spawn({"/nonexistent/program"}));
  EXPECT_FALSE(Process::Spawn({"mvgb-no-such-program-in-path"}));
  EXPECT_FALSE(Process::Spawn({}));
  EXPECT_FALSE(Process::Spawn({ChildProgram()}, "/nonexistent/folder"));
}

TEST(ProcessTest, ProgramsWithoutExecuteBitGetItAndRun) {
  const std::string dir = NewTempDir("prog");
  const std::string script = dir + "/run me";
  // The child program is the script's interpreter: it records the script's arguments.
  WriteFile(script, "#!" + ChildProgram() + " script\n");
  const std::string program = dir + "/native";
  std::filesystem::copy_file(ChildProgram(), program);
  ASSERT_EQ(chmod(script.c_str(), 0644), 0);
  ASSERT_EQ(chmod(program.c_str(), 0644), 0);
  EXPECT_EQ(os::ClassifyProgram(script), os::ProgramKind::Script);
  EXPECT_EQ(os::ClassifyProgram(program), os::ProgramKind::NativeProgram);

  const std::string work = NewTempDir("work");
  auto s = os::StartProgram(script, {"out", "x y", "; rm -rf ~"}, work);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Wait(), 0);
  EXPECT_EQ(ReadRecords(work + "/out"),
            (std::vector<std::string>{std::filesystem::canonical(work).string(), "x y", "; rm -rf ~"}));

  auto n = os::StartProgram(program, {"exit", "9"}, dir);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Wait(), 9);
  for (const auto& file : {script, program}) {
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744u) << file;
  }
}

TEST(ProcessTest, WindowsProgramsRunThroughWineOnlyWhenItIsInstalled) {
  const std::string dir = NewTempDir("pe");
  const std::string setup = dir + "/Setup.exe";
  WriteFile(setup, std::string("MZ\x90\0\3\0\0\0", 8));
  EXPECT_EQ(os::ClassifyProgram(setup), os::ProgramKind::WindowsProgram);
  {
    FakeTools tools({"xdg-open"}, /*keepPath=*/false);  // no wine anywhere in PATH
    EXPECT_FALSE(os::StartProgram(setup, {"/S"}));
    EXPECT_FALSE(os::FileExists(tools.Record()));  // and not handed to xdg-open either
  }
  FakeTools tools({"wine"});
  auto p = os::StartProgram(setup, {"/S", "/D=C:\\Games\\我的"}, dir);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(), 0);
  EXPECT_EQ(tools.AwaitRecord(), (std::vector<std::string>{setup, "/S", "/D=C:\\Games\\我的"}));
}

TEST(ProcessTest, DocumentsFoldersAndAddressesOpenWithXdgOpen) {
  const std::string dir = NewTempDir("docs");
  WriteFile(dir + "/readme.txt", "text");
  WriteFile(dir + "/-n", "a name like an option");
  struct Case {
    std::string target;
    std::string opened;
  };
  const Case cases[] = {
      {dir + "/readme.txt", dir + "/readme.txt"},
      {dir, dir},
      {"http://127.0.0.1:1/页面?a=1&b=2", "http://127.0.0.1:1/页面?a=1&b=2"},
  };
  for (const auto& c : cases) {
    FakeTools tools({"xdg-open", "wine"});
    auto p = os::StartProgram(c.target, {"ignored"});
    ASSERT_TRUE(p) << c.target;
    EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(tools.AwaitRecord(), std::vector<std::string>{c.opened});
  }
  {
    FakeTools tools({"xdg-open"});
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(os::ShellOpen("-n"));  // not waited for
    EXPECT_EQ(tools.AwaitRecord(), std::vector<std::string>{"./-n"});
  }
  // The shell open is not waited for, yet its process does not stay behind as a zombie.
  bool zombies = true;
  for (int i = 0; i < 500 && zombies; ++i) {
    zombies = HasZombieChildren();
    if (zombies) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(zombies);
  FakeTools none({}, /*keepPath=*/false);
  EXPECT_FALSE(os::ShellOpen(dir));  // no xdg-open: a failure, not a crash
}

TEST(ProcessTest, FilesThatAreNotThereStartNothingWhileAddressesStillOpen) {
  const std::string dir = NewTempDir("missing");
  WriteFile(dir + "/文档 1.txt", "text");
  {
    FakeTools tools({"xdg-open", "wine"});
    for (const std::string& missing : {dir + "/游戏.exe", std::string("游戏.exe"), std::string("C:\\Games\\x.exe"),
                                       std::string("-missing"), std::string("")})
      EXPECT_FALSE(os::StartProgram(missing, {}, dir)) << missing;
    EXPECT_FALSE(os::FileExists(tools.Record()));  // nothing was started that could write it
  }
  struct Case {
    std::string target;
    std::string workDir;
  };
  const Case opened[] = {
      {"文档 1.txt", dir},  // found in the working folder the opener starts in
      {"mailto:someone@127.0.0.1", ""},
      {"mvgb://open?id=1", ""},
  };
  for (const auto& c : opened) {
    FakeTools tools({"xdg-open"});
    auto p = os::StartProgram(c.target, {}, c.workDir);
    ASSERT_TRUE(p) << c.target;
    EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(tools.AwaitRecord(), std::vector<std::string>{c.target});
  }
}

}  // namespace
}  // namespace mvgb::test
