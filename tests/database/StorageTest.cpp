// The storage side: the file beside the library, the six tables, the schema version row, and
// what loading does to databases it finds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "DatabaseFixture.h"
#include "TestSupport.h"

using namespace mvgb;
using namespace mvgb::test;

namespace {
const std::vector<std::vector<std::string>> kExpectedSchema = {
    {"Download", "CREATE TABLE Download(id UNIQUE, name, url, filePath, fileName, fileSize, recvSize, createTime, "
                 "totalSeconds)"},
    {"Downloaded", "CREATE TABLE Downloaded(id UNIQUE, name, url, fullFileName, fileSize, createTime, totalSeconds)"},
    {"ExeGame", "CREATE TABLE ExeGame(id UNIQUE, name, fullFileName, parameters, gameDirectory, workDirectory, icon, "
                "createTime, lastStartTime, count)"},
    {"FlashGame", "CREATE TABLE FlashGame(id UNIQUE, name, url, icon, createTime, lastStartTime, count)"},
    {"Misc", "CREATE TABLE Misc(key UNIQUE, value NOT NULL)"},
    {"WebGame", "CREATE TABLE WebGame(id UNIQUE, name, url, icon, createTime, lastStartTime, count)"},
};

std::vector<std::vector<std::string>> Schema(const std::string& db) {
  return Sql(db, "SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
}
std::vector<std::vector<std::string>> MiscRows(const std::string& db) {
  return Sql(db, "SELECT key, value, typeof(value) FROM Misc ORDER BY key");
}

/// What tells a changed file from an unchanged one: its size and modification time.
struct TFileStamp {
  std::uintmax_t Size;
  std::filesystem::file_time_type Modified;
  bool operator==(const TFileStamp&) const = default;
  friend void PrintTo(const TFileStamp& stamp, std::ostream* out) {
    *out << stamp.Size << " bytes, modified at " << stamp.Modified.time_since_epoch().count();
  }
};
/// The stamp of a file; nothing when it does not exist. A file that exists but cannot be read
/// fails the test: two failed looks must never compare equal.
std::optional<TFileStamp> StampOf(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error) && !error) return std::nullopt;
  EXPECT_FALSE(error) << file << ": " << error.message();
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  EXPECT_FALSE(error) << file << ": " << error.message();
  const auto modified = std::filesystem::last_write_time(file, error);
  EXPECT_FALSE(error) << file << ": " << error.message();
  return TFileStamp{size, modified};
}
}  // namespace

TEST(DatabaseStorage, LoadInEmptyFolderCreatesTablesAndVersionBesideTheLibrary) {
  // A box run from the build's program folder (./run.sh, the benchmarks) keeps its records there:
  // that file must stay as it was, and when there is none, none may appear.
  const std::filesystem::path programDb = ProgramDir() + "Data.db";
  const std::optional<TFileStamp> programDbBefore = StampOf(programDb);
  TModuleCopy module;
  ASSERT_FALSE(std::filesystem::exists(module.DbPath()));
  ASSERT_TRUE(module.Load());
  ASSERT_TRUE(std::filesystem::exists(module.DbPath()));
  EXPECT_EQ(Schema(module.DbPath()), kExpectedSchema);
  EXPECT_EQ(MiscRows(module.DbPath()), (std::vector<std::vector<std::string>>{{"version", "1", "text"}}));
  EXPECT_TRUE(module.Manager());
  // Nothing lands beside the test program or in the build's program folder.
  EXPECT_EQ(StampOf(programDb), programDbBefore);
}

TEST(DatabaseStorage, AProgramFolderTheUserMayNotWriteKeepsTheRecordsInTheUsersDataFolder) {
  // A system package: the library's folder belongs to root and is read-only to the user. As root
  // the test plays the user (nobody) in a child process; otherwise the folder is made read-only.
  // Both folders outside the test's private world, which only its owner may enter.
  char moduleTemplate[] = "/tmp/mvgb-ro-program-XXXXXX";
  char dataTemplate[] = "/tmp/mvgb-ro-data-XXXXXX";
  ASSERT_NE(mkdtemp(moduleTemplate), nullptr);
  ASSERT_NE(mkdtemp(dataTemplate), nullptr);
  const std::string data = dataTemplate;
  TModuleCopy module(std::string(moduleTemplate) + "/");
  ASSERT_EQ(chmod(module.Folder().c_str(), 0555), 0);
  const uid_t user = getuid() == 0 ? 65534 : getuid();
  if (getuid() == 0) {
    ASSERT_EQ(chown(data.c_str(), user, user), 0);
  }
  const std::string expected = data + "/Ordavo/MvGameBox/Data.db";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (getuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(10);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (!module.Load() || !module.Manager()) _exit(11);
    _exit(std::filesystem::exists(expected) ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(module.Folder().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user to play, 11: not loaded, 12: no Data.db in " << expected;
  EXPECT_FALSE(std::filesystem::exists(module.DbPath()));
  EXPECT_EQ(Schema(expected), kExpectedSchema);
  std::filesystem::remove_all(data);
  module.Unload();
  std::filesystem::remove_all(moduleTemplate);
}

TEST(DatabaseStorage, LoadingAgainOverTheFileChangesNothing) {
  TModuleCopy module;
  ASSERT_TRUE(module.Load());
  {
    auto m = module.Manager();
    ASSERT_TRUE(m);
    EXPECT_EQ(UpdateItem(m.Get(), R"({"type":"ExeGame","id":7,"name":"x","count":3})")["result"], true);
    EXPECT_EQ(SetMiscValue(m.Get(), "k", "v")["result"], true);
  }
  module.Unload();
  const std::string before = DumpDatabase(module.DbPath());
  ASSERT_TRUE(module.Load());
  EXPECT_TRUE(module.Manager());
  module.Unload();
  EXPECT_EQ(DumpDatabase(module.DbPath()), before);
}

// Databases found at load, by their stored version row.
TEST(DatabaseStorage, VersionRowAtLoad) {
  struct Case {
    const char* name;
    const char* setup;     // SQL run on a fresh file before the load
    bool managerGiven;
    const char* expected;  // the version row afterwards ("" = no row)
  };
  const Case cases[] = {
      {"zero", "CREATE TABLE Misc(key UNIQUE, value NOT NULL); INSERT INTO Misc VALUES('version','0')", true, "1"},
      {"missing", "CREATE TABLE Misc(key UNIQUE, value NOT NULL)", true, "1"},
      {"not a number", "CREATE TABLE Misc(key UNIQUE, value NOT NULL); INSERT INTO Misc VALUES('version','abc')",
       true, "abc"},
      {"newer", "CREATE TABLE Misc(key UNIQUE, value NOT NULL); INSERT INTO Misc VALUES('version','2')", false, "2"},
      {"negative", "CREATE TABLE Misc(key UNIQUE, value NOT NULL); INSERT INTO Misc VALUES('version','-1')", false,
       "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TModuleCopy module;
    Sql(module.DbPath(), c.setup);
    ASSERT_TRUE(module.Load());
    auto m = module.Manager();
    EXPECT_EQ(static_cast<bool>(m), c.managerGiven);
    const auto rows = Sql(module.DbPath(), "SELECT value FROM Misc WHERE key='version'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.expected);
    if (m) {
      EXPECT_EQ(QueryTable(m.Get(), "ExeGame")["result"], true);
    }
  }
}

TEST(DatabaseStorage, NewerDatabaseIsLeftUntouched) {
  TModuleCopy first;
  ASSERT_TRUE(first.Load());
  {
    auto m = first.Manager();
    ASSERT_EQ(UpdateItem(m.Get(), R"({"type":"Download","id":1,"name":"keep"})")["result"], true);
    ASSERT_EQ(SetMiscValue(m.Get(), "version", "2")["result"], true);
  }
  first.Unload();
  const std::string before = DumpDatabase(first.DbPath());
  ASSERT_TRUE(first.Load());
  EXPECT_FALSE(first.Manager());
  first.Unload();
  EXPECT_EQ(DumpDatabase(first.DbPath()), before);
}

TEST(DatabaseStorage, FileThatIsNoDatabaseGivesNoManagerAndStaysAsItIs) {
  TModuleCopy module;
  const std::string junk = "this is not a database file, but someone's notes\n";
  WriteFile(module.DbPath(), junk);
  ASSERT_TRUE(module.Load());
  EXPECT_FALSE(module.Manager());
  module.Unload();
  EXPECT_EQ(ReadFile(module.DbPath()), junk);
}
