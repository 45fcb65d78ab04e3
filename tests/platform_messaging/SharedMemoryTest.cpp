/*
 * Exercises SharedMemory with helper child processes: an area one process creates is filled by
 * another, a name left by a killed creator can be created afresh, only the creator unlinks on
 * release, and the runtime folder scopes the names. Each name carries the test's pid so runs at
 * the same time do not share areas. The system name is rebuilt here as /dev/shm/mvgb-<uid>-<16 hex
 * digits of the runtime folder's hash>-<name> to check its mode directly.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"
#include "platform/SharedMemory.h"

using mvgb::os::SharedMemory;
using mvgb::test::ChildProcess;
using Mode = SharedMemory::Mode;

namespace {

// Shared-memory names are system-wide: tests running at once must not meet.
std::string UniqueName(const std::string& base) { return base + "." + std::to_string(getpid()); }

// True for a size of zero; used to show that a fresh area starts zeroed.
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
  // Nineteen hex digits plus the terminator fit in 20 bytes; the hash is printed as 16 zero-padded
  // digits.
  char scope[20];
  std::snprintf(scope, sizeof scope, "%016llx",
                static_cast<unsigned long long>(mvgb::os::StableHash64(mvgb::os::RuntimeDir())));
  ASSERT_EQ(stat(("/dev/shm/mvgb-" + std::to_string(getuid()) + "-" + scope + "-" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ChildProcess box({"shm-write", name, "10240", "{\"result\":true,\"count\":0}"});
  ASSERT_EQ(box.Wait(), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.Data()), "{\"result\":true,\"count\":0}");
  // The 25-character reply and its terminator end before offset 30, so everything from there on
  // stays untouched.
  EXPECT_TRUE(AllZero(reply.Data() + 30, reply.Size() - 30));
}

TEST(SharedMemory, NameLeftByAKilledCreatorCanBeCreatedAgain) {
  // Slash, backslash and spaces still map to a usable area name.
  const std::string name = UniqueName("left/behind \\ name");
  const std::string ready = mvgb::test::NewTempDir() + "/ready";
  ChildProcess creator({"shm-hold", name, "4096", ready});
  ASSERT_TRUE(mvgb::test::WaitForFile(ready));
  // CreateNew is refused while the creator that holds the name lives.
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
  // The 'x' written to the stale area above is gone, so the dead creator's area was not reused.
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
  // Asking for 101 bytes of a 100-byte area fails rather than mapping past its end.
  EXPECT_FALSE(SharedMemory(name, 101, Mode::OpenExisting).Valid());  // larger than the area
  creator.Release();
  EXPECT_FALSE(creator.Valid());
  EXPECT_FALSE(SharedMemory(name, 100, Mode::OpenExisting).Valid());
  EXPECT_FALSE(SharedMemory(UniqueName("never.made"), 100, Mode::OpenExisting).Valid());
  EXPECT_FALSE(SharedMemory(UniqueName("empty"), 0, Mode::CreateOrOpen).Valid());
}

// Lock files live in the runtime folder, so the area names must share its scope: a live area of
// another runtime folder (another test world, another session) is not taken for abandoned.
TEST(SharedMemory, LiveAreaOfAnotherRuntimeFolderIsNotReclaimed) {
  const std::string name = UniqueName("scope");
  SharedMemory mine(name, 4096, Mode::CreateNew);
  ASSERT_TRUE(mine.Valid());
  mine.Data()[0] = 'm';
  const std::string ownRuntime = getenv("XDG_RUNTIME_DIR");
  // Another runtime folder hashes to another scope, so the same name reaches a separate area and
  // CreateNew succeeds.
  setenv("XDG_RUNTIME_DIR", mvgb::test::NewTempDir("runtime").c_str(), 1);
  {
    SharedMemory theirs(name, 4096, Mode::CreateNew);
    EXPECT_TRUE(theirs.Valid());
    if (theirs.Valid()) theirs.Data()[0] = 't';
  }
  setenv("XDG_RUNTIME_DIR", ownRuntime.c_str(), 1);
  SharedMemory again(name, 4096, Mode::OpenExisting);
  ASSERT_TRUE(again.Valid());
  // The 't' went to the other scope's area; ours still holds 'm'.
  EXPECT_EQ(again.Data()[0], 'm');
  EXPECT_EQ(mine.Data()[0], 'm');
}

}  // namespace
