// The Linux update release: scripts/make-update-release.sh packs a program folder into a
// self-contained installer, which replaces the files of the program folder the updater names:
// all of them or, when one cannot be put in place, none.
#include <filesystem>
#include <map>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UpdateInfo.h"
#include "platform/Process.h"

namespace mvgb::test {
namespace {

namespace fs = std::filesystem;

int RunToEnd(const std::vector<std::string>& argv) {
  auto process = os::Process::Spawn(argv);
  if (!process) return -2;
  const auto code = process->WaitFor(120000);
  if (!code) process->Kill();
  return code.value_or(-1);
}

void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, bytes);
}

TEST(UpdateInstallerTest, ReplacesTheProgramFolderFilesAndKeepsTheUsersOwn) {
  const std::string src = NewTempDir("build") + "/";
  Put(src + "MvGameBox", "new box");
  Put(src + "libMvCore.so", "new core");
  Put(src + "html/index/my/index.html", "new page");
  Put(src + "portal/accounts.json", "the portal's");
  Put(src + "Deploy.ini", "the build's settings");
  const std::string release = NewTempDir("release") + "/";
  ASSERT_EQ(RunToEnd({std::string(MVGB_SOURCE_DIR) + "/scripts/make-update-release.sh", src, release, "201306252", "5.2.1"}), 0);

  // The description the portal offers.
  update::TUpdateInfo described;
  ASSERT_TRUE(update::ParseUpdateXml(ReadFile(release + "update.xml"), &described));
  EXPECT_EQ(described.VersionNum, 201306252);
  EXPECT_EQ(described.Version, "5.2.1");
  EXPECT_EQ(described.DocName, "MvGameBoxSetup.sh");
  const std::string installer = release + "MvGameBoxSetup.sh";
  EXPECT_EQ(ReadFile(installer).rfind("#!/bin/sh\n", 0), 0u);

  const std::string target = NewTempDir("programs") + "/";
  Put(target + "MvGameBox", "old box");
  Put(target + "libMvCore.so", "old core");
  Put(target + "Deploy.ini", "the user's settings");
  Put(target + "Data.db", "records");
  // The folder comes from the updater's environment, as when it starts the download.
  setenv("MVGB_PROGRAM_DIR", target.c_str(), 1);
  const int code = RunToEnd({installer});
  unsetenv("MVGB_PROGRAM_DIR");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadFile(target + "MvGameBox"), "new box");
  EXPECT_EQ(ReadFile(target + "libMvCore.so"), "new core");
  EXPECT_EQ(ReadFile(target + "html/index/my/index.html"), "new page");
  EXPECT_EQ(ReadFile(target + "Deploy.ini"), "the user's settings");
  EXPECT_EQ(ReadFile(target + "Data.db"), "records");
  EXPECT_FALSE(fs::exists(target + "portal"));
  for (const auto& entry : fs::directory_iterator(target))
    EXPECT_NE(entry.path().filename().string().rfind(".update.", 0), 0u) << "no staging folder is left";

  // A folder that is not a program folder is refused.
  const std::string other = NewTempDir("other") + "/";
  setenv("MVGB_PROGRAM_DIR", other.c_str(), 1);
  EXPECT_EQ(RunToEnd({installer}), 2);
  unsetenv("MVGB_PROGRAM_DIR");
  EXPECT_TRUE(fs::is_empty(other));
}

// A release of a small program folder and an installed folder of the same files, older.
class UpdateInstallerCaseTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string src = NewTempDir("build") + "/";
    Put(src + "MvGameBox", "new box");
    Put(src + "libMvCore.so", "new core");
    Put(src + "html/index/my/index.html", "new page");
    Put(src + "zz.so", "new library");
    const std::string release = NewTempDir("release") + "/";
    ASSERT_EQ(RunToEnd({std::string(MVGB_SOURCE_DIR) + "/scripts/make-update-release.sh", src, release, "2", "2"}), 0);
    Installer = release + "MvGameBoxSetup.sh";
    Target = Installed("programs");
  }
  void TearDown() override { unsetenv("MVGB_PROGRAM_DIR"); }
  static std::string Installed(const std::string& hint) {
    const std::string dir = NewTempDir(hint) + "/";
    Put(dir + "MvGameBox", "old box");
    Put(dir + "libMvCore.so", "old core");
    return dir;
  }
  // The folder's entries, with the contents of its files.
  static std::map<std::string, std::string> Contents(const std::string& dir) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      contents[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path().string()) : "(folder)";
    return contents;
  }

  std::string Installer, Target;
};

TEST_F(UpdateInstallerCaseTest, TheFolderComesFromTheUpdaterNeverFromTheArguments) {
  // The server's Arguments are not signed: a replayed release naming another folder installs
  // into the updater's program folder or nowhere.
  const std::string other = Installed("other");
  const auto untouched = Contents(other);
  EXPECT_EQ(RunToEnd({Installer, other}), 2) << "no MVGB_PROGRAM_DIR";
  EXPECT_EQ(Contents(other), untouched);

  setenv("MVGB_PROGRAM_DIR", Target.c_str(), 1);
  EXPECT_EQ(RunToEnd({Installer, other}), 0);
  EXPECT_EQ(ReadFile(Target + "MvGameBox"), "new box");
  EXPECT_EQ(Contents(other), untouched);
}

TEST_F(UpdateInstallerCaseTest, APathOfAnotherKindIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* Label;
    std::string Folder, File;  // made in the installed folder
  } cases[] = {
      {"a folder where a file goes", "libMvCore.so/", ""},
      {"a file where a folder goes", "", "html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string target = Installed("programs");
    if (!c.Folder.empty()) {
      fs::remove(target + c.Folder.substr(0, c.Folder.size() - 1));
      Put(target + c.Folder + "kept", "the user's");
    }
    if (!c.File.empty()) Put(target + c.File, "the user's");
    const auto before = Contents(target);
    setenv("MVGB_PROGRAM_DIR", target.c_str(), 1);
    EXPECT_EQ(RunToEnd({Installer}), 4);
    EXPECT_EQ(Contents(target), before);
  }
}

TEST_F(UpdateInstallerCaseTest, AFailurePartwayPutsEveryFileBack) {
  // A `mv` that fails to put zz.so in place, after the installer replaced libMvCore.so and added
  // the html folder (files go in name order, the main program last).
  const std::string bin = NewTempDir("bin") + "/";
  const std::string realMv = fs::exists("/usr/bin/mv") ? "/usr/bin/mv" : "/bin/mv";
  Put(bin + "mv", "#!/bin/sh\nfor a; do last=$a; done\ncase $last in */zz.so) exit 1;; esac\nexec " + realMv +
                      " \"$@\"\n");
  fs::permissions(bin + "mv", fs::perms::owner_all);
  const auto before = Contents(Target);
  setenv("MVGB_PROGRAM_DIR", Target.c_str(), 1);
  const std::string path = getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  const int code = RunToEnd({Installer});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(Contents(Target), before) << "the old files are back, nothing new stays, no staging folder";
}

}  // namespace
}  // namespace mvgb::test
