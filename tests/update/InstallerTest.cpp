// The Linux update release: scripts/make-update-release.sh packs a program folder into a
// self-contained installer, which replaces the files of the program folder it is given.
#include <filesystem>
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
  EXPECT_EQ(RunToEnd({installer, other}), 2);
  EXPECT_TRUE(fs::is_empty(other));
}

}  // namespace
}  // namespace mvgb::test
