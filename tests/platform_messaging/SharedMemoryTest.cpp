#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "platform/SharedMemory.h"

using mvgb::os::SharedMemory;
using mvgb::test::ChildProcess;
using Mode = SharedMemory::Mode;

namespace {

// Shared-memory names are system-wide: tests running at once must not meet.
std::string UniqueName(const std::string& base) { return base + "." + std::to_string(getpid()); }

bool AllZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i]) return false;
  return true;
}

TEST(SharedMemory, WrittenByOneProcessIsReadByAnother) {
  const std::string name = UniqueName("nixo");
  SharedMemory reply(name, 10240, Mode::CreateNew);
  ASSERT_TRUE(reply.Valid());
  EXPECT_TRUE(reply.Created());
  EXPECT_TRUE(AllZero(reply.Data(), reply.Size()));
  struct stat st {};
  ASSERT_EQ(stat(("/dev/shm/mvgb-" + std::to_string(getuid()) + "-" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ChildProcess box({"shm-write", name, "10240", "{\"result\":true,\"count\":0}"});
  ASSERT_EQ(box.Wait(), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.Data()), "{\"result\":true,\"count\":0}");
  EXPECT_TRUE(AllZero(reply.Data() + 30, reply.Size() - 30));
}

TEST(SharedMemory, NameLeftByAKilledCreatorCanBeCreatedAgain) {
  const std::string name = UniqueName("left/behind \\ name");
  const std::string ready = mvgb::test::NewTempDir() + "/ready";
  ChildProcess creator({"shm-hold", name, "4096", ready});
  ASSERT_TRUE(mvgb::test::WaitForFile(ready));
  EXPECT_FALSE(SharedMemory(name, 4096, Mode::CreateNew).Valid());  // its creator lives
  {
    SharedMemory open(name, 4096, Mode::OpenExisting);
    ASSERT_TRUE(open.Valid());
    open.Data()[0] = 'x';  // stays in the area the dead creator leaves behind
  }
  creator.Kill();
  ASSERT_TRUE(creator.Wait().has_value());
  SharedMemory again(name, 4096, Mode::CreateNew);
  ASSERT_TRUE(again.Valid());
  EXPECT_TRUE(again.Created());
  EXPECT_TRUE(AllZero(again.Data(), again.Size()));  // a fresh area, not the stale one
}

TEST(SharedMemory, CreatorUnlinksOnReleaseOpenersDoNot) {
  const std::string name = UniqueName("area");
  SharedMemory creator(name, 100, Mode::CreateOrOpen);
  ASSERT_TRUE(creator.Valid());
  EXPECT_TRUE(creator.Created());
  {
    SharedMemory opener(name, 100, Mode::CreateOrOpen);
    ASSERT_TRUE(opener.Valid());
    EXPECT_FALSE(opener.Created());
    std::memcpy(opener.Data(), "shared", 7);
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(creator.Data()), "shared");
  EXPECT_TRUE(SharedMemory(name, 100, Mode::OpenExisting).Valid());
  EXPECT_FALSE(SharedMemory(name, 101, Mode::OpenExisting).Valid());  // larger than the area
  creator.Release();
  EXPECT_FALSE(creator.Valid());
  EXPECT_FALSE(SharedMemory(name, 100, Mode::OpenExisting).Valid());
  EXPECT_FALSE(SharedMemory(UniqueName("never.made"), 100, Mode::OpenExisting).Valid());
  EXPECT_FALSE(SharedMemory(UniqueName("empty"), 0, Mode::CreateOrOpen).Valid());
}

}  // namespace
