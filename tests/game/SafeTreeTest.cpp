// Walks below a root through descriptors: a tree far deeper than the open-file limit is walked
// and removed at a cost that grows with the number of folders, not with depth times folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SafeTree.h"
#include "TestSupport.h"

namespace mvgb::test {
namespace {

using game::TFd;

// `depth` folders "a" one inside the other below `root`/`top`, made through descriptors (the
// path is longer than the system takes in one piece), with a file and a link to it at the bottom.
void MakeChain(int root, const std::string& top, int depth) {
  ASSERT_EQ(mkdirat(root, top.c_str(), 0755), 0);
  TFd folder(openat(root, top.c_str(), O_RDONLY | O_DIRECTORY));
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(folder.Get(), "a", 0755), 0) << i;
    folder = TFd(openat(folder.Get(), "a", O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder.Valid()) << i;
  }
  TFd file(openat(folder.Get(), "game.dat", O_WRONLY | O_CREAT, 0644));
  ASSERT_TRUE(file.Valid());
  ASSERT_EQ(symlinkat("game.dat", folder.Get(), "link"), 0);
}

TEST(SafeTree, DeepTreesCostOneOpenPerFolder) {
  const TFd root(open(NewTempDir("deep").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(root.Valid());
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 128);
  for (const int depth : {800, 2400}) {
    SCOPED_TRACE(depth);
    MakeChain(root.Get(), "Game", depth);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    uint64_t opens = game::FolderOpenCount();
    {
      const TFd top(openat(root.Get(), "Game", O_RDONLY | O_DIRECTORY));
      const std::vector<game::TLinkAt> links = game::LinksBelow(top.Get());
      ASSERT_EQ(links.size(), 1u);
      EXPECT_EQ(links[0].Folder.size(), static_cast<size_t>(depth));
      EXPECT_EQ(links[0].Name, "link");
      EXPECT_EQ(links[0].Target, "game.dat");
    }
    EXPECT_LE(game::FolderOpenCount() - opens, 2u * depth + 8);

    opens = game::FolderOpenCount();
    EXPECT_TRUE(game::RemoveTreeAt(root.Get(), "Game"));
    EXPECT_LE(game::FolderOpenCount() - opens, 2u * depth + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    struct stat st{};
    EXPECT_NE(fstatat(root.Get(), "Game", &st, AT_SYMLINK_NOFOLLOW), 0);
  }
}

}  // namespace
}  // namespace mvgb::test
