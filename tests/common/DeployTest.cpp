/*
 * Checks the deployment settings: defaults when the folder holds no settings file; parsing through
 * a byte order mark, comments, CR LF endings, case-differing names and trailing comments; and
 * MVGB_DEPLOY_INI naming a file that is read even though the folder passed does not exist.
 */
#include <gtest/gtest.h>

#include "deploy/DeploySettings.h"
#include "TestSupport.h"

using namespace mvgb;

TEST(DeploySettings, DefaultsWithoutFileAndValuesWithComments) {
  const auto none = deploy::LoadDeploySettings(test::NewTempDir());
  EXPECT_EQ(none.contentServer, "http://127.0.0.1:8764");
  EXPECT_EQ(none.gameHostKey, "nixo");
  EXPECT_EQ(none.ansiCodePage, "GBK");

  const auto s = deploy::ParseDeploySettings(
      "\xEF\xBB\xBF; comment\n[Servers]\r\nContent = http://127.0.0.1:9000   ; portal\n"
      "[keys]\nGameHostKey=abcd\nUpdatePublicKey=\nbroken line\n");
  EXPECT_EQ(s.contentServer, "http://127.0.0.1:9000");
  // Account appears nowhere in the parsed text, so it keeps its default.
  EXPECT_EQ(s.accountServer, "http://127.0.0.1:8764");
  EXPECT_EQ(s.gameHostKey, "abcd");
  EXPECT_EQ(s.Value("SERVERS", "content"), "http://127.0.0.1:9000");
}

TEST(DeploySettings, EnvironmentVariableNamesTheFile) {
  const std::string dir = test::NewTempDir();
  test::WriteFile(dir + "/other.ini", "[Servers]\nAccount=http://127.0.0.1:1\n");
  setenv("MVGB_DEPLOY_INI", (dir + "/other.ini").c_str(), 1);
  EXPECT_EQ(deploy::LoadDeploySettings("/nonexistent").accountServer, "http://127.0.0.1:1");
  unsetenv("MVGB_DEPLOY_INI");
}
