// Unpacking: hostile entries never land outside the target, and the parallel zip path writes
// every entry exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ArchiveExtractor.h"
#include "ArchiveFixtures.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace mvgb::game {
namespace {

using test::TFixtureEntry;

// Every path below `root`, except those below `skip`.
std::set<std::string> Tree(const std::string& root, const std::string& skip = "\x01") {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string p = it->path().string();
    if (p.rfind(skip, 0) == 0) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    paths.insert(p);
  }
  return paths;
}

TEST(ArchiveExtractor, HostileEntriesInstallNothingOutsideTheTarget) {
  for (const bool privateFolder : {true, false}) {
    for (const std::string format : {"zip", "7z", "rar"}) {
      const std::string root = test::NewTempDir("hostile");
      const std::string world = root + "/world";
      const std::string target = world + "/games/Evil/";
      fs::create_directories(target);
      test::WriteFile(world + "/victim.txt", "original");
      // A link left in the target folder by someone else is never extracted through.
      fs::create_directory_symlink(world, target + "planted");
      std::vector<TFixtureEntry> entries = {
          {"RunGame.ini", "[setup]\nSoftId=1\n"},
          {"../escape-dotdot.txt", "x"},
          {"sub/../../escape-middle.txt", "x"},
          {"../../victim.txt", "overwritten"},
          {world + "/escape-absolute.txt", "x"},
          {"sub/inside.txt", "inside"},
          {"planted/escape-planted.txt", "x"},
      };
      if (format != "rar") {  // the rar fixture writer knows no links
        entries.push_back({"out", "../..", TFixtureEntry::Symlink});
        entries.push_back({"out/escape-through-link.txt", "x"});
        entries.push_back({"abs", world, TFixtureEntry::Symlink});
        entries.push_back({"abs/escape-through-absolute-link.txt", "x"});
        entries.push_back({"abs/victim.txt", "overwritten"});
        entries.push_back({"sub/up", "../sub/inside.txt", TFixtureEntry::Symlink});
      }
      const std::string package = root + "/Evil." + format;
      test::WriteArchive(package, format, entries);
      const auto before = Tree(root, target);

      const TArchiveFormat kind = format == "zip" ? TArchiveFormat::Zip
                                  : format == "7z" ? TArchiveFormat::SevenZip
                                                   : TArchiveFormat::Rar;
      const auto result = TArchiveExtractor::Extract(package, kind, target, {2, privateFolder});
      const std::string label = format + (privateFolder ? " private folder" : " rebased");
      EXPECT_TRUE(result.Opened) << label;
      EXPECT_FALSE(result.Complete) << label;
      EXPECT_GE(result.Refused, 4u) << label;

      // Outside the target: exactly what was there before.
      EXPECT_EQ(Tree(root, target), before) << label;
      EXPECT_EQ(test::ReadFile(world + "/victim.txt"), "original") << label;
      EXPECT_EQ(test::ReadFile(target + "RunGame.ini"), "[setup]\nSoftId=1\n") << label;
      EXPECT_EQ(test::ReadFile(target + "sub/inside.txt"), "inside") << label;
      // The links leading out were not made (later entries below them made plain folders).
      EXPECT_FALSE(fs::is_symlink(target + "out")) << label;
      EXPECT_FALSE(fs::is_symlink(target + "abs")) << label;
      if (format != "rar") {
        EXPECT_EQ(test::ReadFile(target + "sub/up"), "inside") << label << ": link inside kept";
      }
    }
  }
}

TEST(ArchiveExtractor, ParallelZipWritesEveryEntryExactly) {
  const std::string root = test::NewTempDir("parallel");
  std::vector<TFixtureEntry> entries;
  for (int i = 0; i < 60; ++i) {
    std::string data(static_cast<size_t>((i * 7919) % 50000), '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 31 + static_cast<size_t>(i)) % 251);
    entries.push_back({"d" + std::to_string(i % 5) + "/e" + std::to_string(i / 5) + "/f" + std::to_string(i) + ".bin",
                       data});
  }
  entries.push_back({"empty", "", TFixtureEntry::Directory});
  // A name stored twice: the later entry wins, as in one pass.
  entries.push_back({"d0/e0/f0.bin", "second copy"});
  test::WriteArchive(root + "/Many.zip", "zip", entries);
  for (const unsigned workers : {1u, 3u, 8u}) {
    const std::string target = root + "/out" + std::to_string(workers) + "/";
    const auto result = TArchiveExtractor::Extract(root + "/Many.zip", TArchiveFormat::Zip, target, {workers, true});
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(result.Workers, workers);
    EXPECT_EQ(result.Extracted, entries.size());
    for (size_t i = 1; i + 2 < entries.size(); ++i)  // f0 is replaced by the second copy
      EXPECT_EQ(test::ReadFile(target + entries[i].Path), entries[i].Data) << entries[i].Path;
    EXPECT_EQ(test::ReadFile(target + "d0/e0/f0.bin"), "second copy");
    EXPECT_TRUE(fs::is_directory(target + "empty"));
  }
}

TEST(ArchiveExtractor, ChineseEntryNamesInUtf8AndAnsi) {
  const std::string root = test::NewTempDir("names");
  test::WriteArchive(root + "/Names.zip", "zip", {{"游戏 目录/说明.txt", "utf8"}});
  // A rar 4 name without the Unicode flag is stored in the ANSI code page (GBK: 游戏 = D3CE CFB7).
  test::WriteArchive(root + "/Names.rar", "rar", {{"\xD3\xCE\xCF\xB7.txt", "gbk"}});
  EXPECT_TRUE(TArchiveExtractor::Extract(root + "/Names.zip", TArchiveFormat::Zip, root + "/z").Complete);
  EXPECT_EQ(test::ReadFile(root + "/z/游戏 目录/说明.txt"), "utf8");
  EXPECT_TRUE(TArchiveExtractor::Extract(root + "/Names.rar", TArchiveFormat::Rar, root + "/r").Complete);
  EXPECT_EQ(test::ReadFile(root + "/r/游戏.txt"), "gbk");
}

}  // namespace
}  // namespace mvgb::game
