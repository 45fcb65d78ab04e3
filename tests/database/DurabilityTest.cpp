// A record written by UpdateItem is in the file once the call has returned, even when the
// writing process is killed at that moment: the file is in write-ahead-log mode and the log is
// synced to the disk before the call returns.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "DatabaseFixture.h"
#include "TestSupport.h"

using namespace mvgb;
using namespace mvgb::test;

extern char** environ;

namespace {
int RunWriter(const std::string& folder, const std::string& item, const std::string& syncs) {
  const std::string program = TestProgramDir() + "database_durability_writer";
  std::vector<std::string> args = {program, folder, item, syncs};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
}  // namespace

TEST(DatabaseDurability, RecordSurvivesKillRightAfterUpdateItem) {
  TModuleCopy module;  // copies the library; the writer loads it in its own process
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    const std::string item = R"({"type":"Download","id":)" + std::to_string(id) + R"(,"name":"kept \")" +
                             std::to_string(id) + R"(\"","fileSize":4096})";
    const std::string syncs = NewTempDir("syncs") + "/synced.txt";
    ASSERT_EQ(RunWriter(module.Folder(), item, syncs), 128 + SIGKILL);
    // The commit synced the log before UpdateItem returned (the files synced during the call).
    EXPECT_NE(("\n" + ReadFile(syncs)).find("\nData.db-wal\n"), std::string::npos) << ReadFile(syncs);
  }
  // The file header says write-ahead log: file format write and read versions (bytes 18, 19) are 2.
  const std::string header = ReadFile(module.DbPath()).substr(0, 100);
  ASSERT_EQ(header.size(), 100u);
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  // The killed writers never checkpointed or closed: the records live in the write-ahead log.
  ASSERT_TRUE(module.Load());
  auto m = module.Manager();
  ASSERT_TRUE(m);
  const Reply list = QueryTable(m.Get(), "Download");
  ASSERT_EQ(list["count"], 3);
  EXPECT_EQ(QueryItem(m.Get(), "Download", 2)["name"], "kept \"2\"");
  EXPECT_EQ(QueryItem(m.Get(), "Download", 3)["fileSize"], 4096);
}
