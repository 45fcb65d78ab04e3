// The FAT rule of the engine core: a file larger than 4 GiB - 1 bytes is refused on a FAT file
// system before anything is written. The task asks the folder's file-system type through its
// options; here the test answers for the folder, so the rule is checked on every machine (the
// engine process test needs a FAT file system mounted for real).
#include <gtest/gtest.h>

#include "EngineLib.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "core/PartialFile.h"
#include "core/TransferEngine.h"
#include "core/UrlText.h"

namespace mvgb::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kExt4 = 0xEF53;

TEST(FileSystemLimit, OnlyFatLimitsTheFileSize) {
  const struct {
    int64_t size;
    int64_t type;
    bool tooLarge;
  } cases[] = {
      {0xFFFFFFFFLL, download::kFatFileSystem, false},      // 4 GiB - 1: the largest FAT file
      {0x100000000LL, download::kFatFileSystem, true},      // 4 GiB
      {(5LL << 30), download::kFatFileSystem, true},
      {-1, download::kFatFileSystem, false},                // size not announced
      {(5LL << 30), kExt4, false},
      {(5LL << 30), 0, false},                              // type not known
  };
  for (const auto& c : cases)
    EXPECT_EQ(download::TooLargeForFileSystem(c.size, c.type), c.tooLarge) << c.size << " on " << c.type;
}

class FileSystemLimitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Engine.Startup());
    Server.Serve("/huge", {.ETag = "\"h\"", .ZeroSize = (4LL << 30) + 1});
    Server.Serve("/small", {.Data = RandomBytes(100000, 5), .ETag = "\"s\""});
  }
  void TearDown() override { Engine.Shutdown(); }
  /// Starts a task for `path` whose folder answers `type`; its id.
  int32_t Start(const std::string& path, int64_t type) {
    download::TTaskOptions options;
    options.Url = download::NormalizeUrl(Server.Url(path));
    options.Folder = NewTempDir("dl") + "/";
    options.FileName = "file.bin";
    options.AllowSegments = false;  // one stream: no room is set aside for the whole file
    options.FileSystemType = [type](const std::string&) { return type; };
    int32_t id = 0;
    EXPECT_EQ(Engine.CreateTask(std::move(options), &id), 0);
    EXPECT_EQ(Engine.StartTask(id), 0);
    return id;
  }
  download::TTaskSnapshot Query(int32_t id) {
    download::TTaskSnapshot snapshot;
    EXPECT_EQ(Engine.Query(id, &snapshot), 0);
    return snapshot;
  }
  download::TTransferEngine Engine;
  TTestHttpServer Server;
};

TEST_F(FileSystemLimitTest, AFileOver4GiBOnFatFailsWithCode10010BeforeAnyByteIsWritten) {
  const int32_t huge = Start("/huge", download::kFatFileSystem);
  ASSERT_TRUE(WaitUntil([&] { return Query(huge).State >= download::kTaskStopped || Query(huge).Received > 0; }));
  EXPECT_EQ(Query(huge).State, download::kTaskFailed);
  EXPECT_EQ(Query(huge).Failure, download::kFailFatFileTooLarge);
  EXPECT_EQ(Query(huge).Received, 0);
  EXPECT_EQ(Engine.StopTask(huge), 0);

  // A small file on the same file system is fetched.
  const int32_t small = Start("/small", download::kFatFileSystem);
  ASSERT_TRUE(WaitUntil([&] { return Query(small).State >= download::kTaskStopped; }));
  EXPECT_EQ(Query(small).State, download::kTaskFinished);

  // The same huge file elsewhere is taken: it starts to arrive (and is stopped then).
  const int32_t elsewhere = Start("/huge", kExt4);
  ASSERT_TRUE(WaitUntil([&] { return Query(elsewhere).Received > 0 || Query(elsewhere).State >= download::kTaskStopped; }));
  EXPECT_NE(Query(elsewhere).Failure, download::kFailFatFileTooLarge);
  EXPECT_EQ(Engine.StopTask(elsewhere), 0);
}

}  // namespace
}  // namespace mvgb::test
