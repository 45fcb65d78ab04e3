#include <algorithm>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "platform/NamedMutex.h"

using mvgb::os::NamedMutex;
using mvgb::test::ChildProcess;

namespace {

// The single-instance name of the box, braces and all, and names no file system would take as is.
const char* const kNames[] = {"{C724F31D-C704-4144-8942-3B0857251739}", "Local\\with/slashes and spaces", ".."};

TEST(NamedMutex, TwoProcessesContendAndExactlyOneWins) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    ChildProcess first({"mutex", name, "1500"});
    ChildProcess second({"mutex", name, "1500"});
    ASSERT_TRUE(first.Started() && second.Started());
    std::vector<int> codes{first.Wait().value_or(-1), second.Wait().value_or(-1)};
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 1}));  // 0: took it, 1: already existed
  }
}

TEST(NamedMutex, KilledHolderFreesTheName) {
  const std::string name = kNames[0];
  const std::string ready = mvgb::test::NewTempDir() + "/ready";
  ChildProcess holder({"mutex-hold", name, ready});
  ASSERT_TRUE(mvgb::test::WaitForFile(ready));
  {
    NamedMutex second(name);
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Owned());
  }
  holder.Kill();
  ASSERT_TRUE(holder.Wait().has_value());
  NamedMutex mine(name);  // the lock file the dead holder left blocks nothing
  EXPECT_TRUE(mine.Owned());
  EXPECT_FALSE(mine.AlreadyExists());
  // Another process sees it taken while we hold it, and free once we release it.
  EXPECT_EQ(ChildProcess({"mutex", name, "0"}).Wait(), 1);
  mine.Release();
  EXPECT_FALSE(mine.Owned());
  EXPECT_EQ(ChildProcess({"mutex", name, "0"}).Wait(), 0);
}

TEST(NamedMutex, SecondHolderInTheSameProcessSeesItExists) {
  NamedMutex first("same-process");
  NamedMutex second("same-process");
  EXPECT_TRUE(first.Owned());
  EXPECT_TRUE(second.AlreadyExists());
}

}  // namespace
