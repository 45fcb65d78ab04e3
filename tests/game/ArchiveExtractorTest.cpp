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

using test::MakeZip;
using test::StoredMember;
using test::TFixtureEntry;
using test::TZipMember;
using test::ZerosMember;

// Every path below `root`, except those below `skip`.
std::set<std::string> Tree(const std::string& root, const std::string& skip = "\x01") {
  // Walks the tree without following links to folders, so a hostile link cannot pull outside paths
  // into the set.
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string p = it->path().string();
    // This is a prefix test. With skip ".../games/Evil/", the folder ".../games/Evil" itself lacks
    // the slash and stays in the set, while everything below it is left out.
    if (p.rfind(skip, 0) == 0) {
      // Stops descent into a skipped real folder. A link is never descended into anyway, so it is
      // left alone.
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    paths.insert(p);
  }
  return paths;
}

TArchiveFormat FormatOf(const std::string& name) {
  // Any name other than "zip" or "7z" is taken as rar.
  return name == "zip" ? TArchiveFormat::Zip : name == "7z" ? TArchiveFormat::SevenZip : TArchiveFormat::Rar;
}

// The symbolic links below `target` whose destination, resolved on the real tree, lies outside it.
std::vector<std::string> LinksLeadingOut(const std::string& target) {
  // The target itself is resolved first, and a "/" is added so that a sibling such as ".../Evil2"
  // does not pass the prefix test.
  const std::string top = fs::canonical(target).string() + "/";
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    std::error_code ec;
    // weakly_canonical follows every existing link on the real tree and keeps a missing tail as
    // text, so a link's effect is judged where it really points.
    const std::string resolved = fs::weakly_canonical(it->path(), ec).string();
    if (ec) continue;  // a loop of links leads nowhere
    // The added "/" makes a link to the target itself count as inside. For example, "s" -> "."
    // resolves to ".../Evil", which becomes ".../Evil/" and matches top.
    if ((resolved + "/").rfind(top, 0) != 0) out.push_back(it->path().string() + " -> " + resolved);
  }
  return out;
}

// Each format gets the same hostile entries: ".." climbs, an absolute path, an entry through a
// link already in the target, and links pointing out with files below them. Only RunGame.ini and
// the two inside entries may land.
TEST(ArchiveExtractor, HostileEntriesInstallNothingOutsideTheTarget) {
  for (const std::string format : {"zip", "7z", "rar"}) {
    const std::string root = test::NewTempDir("hostile");
    const std::string world = root + "/world";
    const std::string target = world + "/games/Evil/";
    fs::create_directories(target);
    test::WriteFile(world + "/victim.txt", "original");
    // A link left in the target folder by someone else is never extracted through.
    fs::create_directory_symlink(world, target + "planted");
    const std::vector<TFixtureEntry> entries = {
        {"RunGame.ini", "[setup]\nSoftId=1\n"},
        {"../escape-dotdot.txt", "x"},
        {"sub/../../escape-middle.txt", "x"},
        {"../../victim.txt", "overwritten"},
        {world + "/escape-absolute.txt", "x"},
        {"sub/inside.txt", "inside"},
        {"planted/escape-planted.txt", "x"},
        {"out", "../..", TFixtureEntry::Symlink},
        {"out/escape-through-link.txt", "x"},
        {"abs", world, TFixtureEntry::Symlink},
        {"abs/escape-through-absolute-link.txt", "x"},
        {"abs/victim.txt", "overwritten"},
        {"sub/up", "../sub/inside.txt", TFixtureEntry::Symlink},
    };
    const std::string package = root + "/Evil." + format;
    test::WriteArchive(package, format, entries);
    // The snapshot leaves out the target, since extraction changes that part. Everything else
    // under root, including world, must stay the same.
    const auto before = Tree(root, target);

    // The options' first field is the worker count; result.Workers echoes it in
    // ParallelZipWritesEveryEntryExactly.
    const auto result = TArchiveExtractor::Extract(package, FormatOf(format), target, {2});
    EXPECT_TRUE(result.Opened) << format;
    EXPECT_FALSE(result.Complete) << format;
    // At least four entries are refused: the two ".." escapes, "../../victim.txt" and the absolute
    // path. The count is open-ended because the entries behind links may be refused or land in
    // plain folders.
    EXPECT_GE(result.Refused, 4u) << format;

    // Outside the target: exactly what was there before.
    EXPECT_EQ(Tree(root, target), before) << format;
    EXPECT_EQ(test::ReadFile(world + "/victim.txt"), "original") << format;
    EXPECT_EQ(test::ReadFile(target + "RunGame.ini"), "[setup]\nSoftId=1\n") << format;
    EXPECT_EQ(test::ReadFile(target + "sub/inside.txt"), "inside") << format;
    // The links leading out were not made (later entries below them made plain folders).
    EXPECT_FALSE(fs::is_symlink(target + "out")) << format;
    EXPECT_FALSE(fs::is_symlink(target + "abs")) << format;
    // "sub/up" resolves to target/sub/inside.txt, so this inside link is kept and reads through.
    EXPECT_EQ(test::ReadFile(target + "sub/up"), "inside") << format << ": link inside kept";
    // The planted link points out on purpose and the test made it, so it is removed before
    // checking what extraction left.
    fs::remove(target + "planted");
    EXPECT_EQ(LinksLeadingOut(target), std::vector<std::string>()) << format;
  }
}

// The extractor must judge each link by what it resolves to. Take "./s/s/../.." with s -> ".": as
// text it reduces to ".", but s/s is the target, so "../.." leaves by two levels. In the same way,
// "s/.." with s -> "." is the target's parent, and "a/.." becomes outward once a later "a" -> "."
// exists.
TEST(ArchiveExtractor, LinksAreJudgedOnTheRealTreeNotByTheirText) {
  using E = TFixtureEntry;
  const struct Case {
    const char* label;
    std::vector<TFixtureEntry> entries;
    const char* keptLink;  // an inside link that must still be there
    unsigned refused;
  } cases[] = {
      {"through a link to its own folder", {{"s", ".", E::Symlink}, {"t", "./s/s/../..", E::Symlink}}, "s", 1},
      {"up from a link to the top", {{"s", ".", E::Symlink}, {"u", "s/..", E::Symlink}}, "s", 1},
      {"a later link turns an earlier one outward", {{"t", "a/..", E::Symlink}, {"a", ".", E::Symlink}}, "a", 1},
      {"a chain in a subfolder", {{"sub/c", "..", E::Symlink}, {"sub/b", "c/..", E::Symlink}}, "sub/c", 1},
      {"a chain that stays inside",
       {{"data/inside.txt", "inside"}, {"p", "data", E::Symlink}, {"q", "p/inside.txt", E::Symlink}}, "q", 0},
  };
  for (const std::string format : {"zip", "7z", "rar"}) {
    for (const auto& c : cases) {
      const std::string label = format + ": " + c.label;
      const std::string root = test::NewTempDir("chain");
      const std::string target = root + "/games/Chain/";
      // Each package starts with RunGame.ini, followed by the case's link entries.
      std::vector<TFixtureEntry> entries = {{"RunGame.ini", "[setup]\n"}};
      entries.insert(entries.end(), c.entries.begin(), c.entries.end());
      test::WriteArchive(root + "/Chain." + format, format, entries);
      const auto result = TArchiveExtractor::Extract(root + "/Chain." + format, FormatOf(format), target, {2});
      EXPECT_TRUE(result.Opened) << label;
      EXPECT_EQ(LinksLeadingOut(target), std::vector<std::string>()) << label;
      EXPECT_EQ(test::ReadFile(target + "RunGame.ini"), "[setup]\n") << label;
      // The inside link of each case must still exist, so the one refusal must fall on the outward
      // link.
      EXPECT_TRUE(fs::is_symlink(target + c.keptLink)) << label;
      EXPECT_EQ(result.Refused, c.refused) << label;
    }
  }
  // The inside chain reads through to its file.
  const std::string root = test::NewTempDir("chain");
  // cases[4] is the chain that stays inside. It is unpacked with default options and must
  // complete.
  test::WriteArchive(root + "/In.7z", "7z", cases[4].entries);
  EXPECT_TRUE(TArchiveExtractor::Extract(root + "/In.7z", TArchiveFormat::SevenZip, root + "/in").Complete);
  EXPECT_EQ(test::ReadFile(root + "/in/q"), "inside");
}

// The first package's link is inside when made and turns outward only after the second package
// lands. Take "d/e/l" -> "n/../../.." while n is missing: it reduces to the target. Once "d/e/n"
// -> "../.." makes n the target, l climbs to the folder above root, and the update must remove it.
TEST(ArchiveExtractor, AnUpdateNeverTurnsALinkAlreadyThereOutward) {
  using E = TFixtureEntry;
  const struct Case {
    const char* label;
    std::vector<TFixtureEntry> first, second;  // two packages unpacked into one folder
    const char* turned;                        // the earlier link that would lead out
  } cases[] = {
      {"a link made where a missing name was",
       {{"d/e/l", "n/../../..", E::Symlink}}, {{"d/e/n", "../..", E::Symlink}}, "d/e/l"},
      {"a link replaced by a deeper one's parent",
       {{"d/sub/deep/keep.txt", "x"}, {"d/n", "sub/deep", E::Symlink}, {"d/l", "n/../../..", E::Symlink}},
       {{"d/n", "..", E::Symlink}}, "d/l"},
      {"a link replaced by a folder",
       {{"d/sub/deep/keep.txt", "x"}, {"d/n", "sub/deep", E::Symlink}, {"d/l", "n/../../..", E::Symlink}},
       {{"d/n", "", E::Directory}}, "d/l"},
  };
  for (const std::string format : {"zip", "7z", "rar"}) {
    for (const auto& c : cases) {
      const std::string label = format + ": " + c.label;
      const std::string root = test::NewTempDir("update");
      const std::string target = root + "/games/Game/";
      fs::create_directories(root + "/elsewhere");
      // A link of the user's own that leads out before the update stays as it is.
      fs::create_directories(target);
      // This user link points out before any package is unpacked. It must survive, and nothing may
      // be deleted through it.
      fs::create_directory_symlink(root + "/elsewhere", target + "saves");
      test::WriteArchive(root + "/v1." + format, format, c.first);
      test::WriteArchive(root + "/v2." + format, format, c.second);
      // v1 must unpack fully. The assert below stops a case whose link was never made, since the
      // later check would then pass without testing anything.
      EXPECT_TRUE(TArchiveExtractor::Extract(root + "/v1." + format, FormatOf(format), target).Complete) << label;
      ASSERT_TRUE(fs::is_symlink(target + c.turned)) << label;
      // The second result is not checked; only the resulting tree matters.
      TArchiveExtractor::Extract(root + "/v2." + format, FormatOf(format), target);
      EXPECT_FALSE(fs::is_symlink(target + c.turned)) << label;
      // The user's link is removed before the check because it points out on purpose.
      fs::remove(target + "saves");
      EXPECT_EQ(LinksLeadingOut(target), std::vector<std::string>()) << label;
      EXPECT_TRUE(fs::exists(root + "/elsewhere")) << label;
    }
  }
}

TEST(ArchiveExtractor, ParallelZipNeverWritesThroughALinkEntry) {
  // A link entry and a file below its name, spread over several workers: one worker making the
  // folder while another turns the name into a link must not send the file through the link.
  std::vector<TFixtureEntry> entries = {{"RunGame.ini", "[setup]\n"}, {"s", ".", TFixtureEntry::Symlink}};
  for (int k = 0; k < 64; ++k) {
    const std::string out = "t" + std::to_string(k), in = "i" + std::to_string(k);
    // With s -> ".", s/s is the target and "../.." climbs to world, so a file written through t_k
    // would land on world/.bashrc.
    entries.push_back({out, "s/s/../..", TFixtureEntry::Symlink});  // two folders above the target
    entries.push_back({out + "/.bashrc", "overwritten"});
    // i_k points at the target's own sub folder. A file written through it would still be a write
    // through a link entry, so sub must stay empty.
    entries.push_back({in, "sub", TFixtureEntry::Symlink});
    entries.push_back({in + "/through.txt", "x"});
  }
  const std::string root = test::NewTempDir("race");
  const std::string world = root + "/world";
  test::WriteArchive(root + "/Race.zip", "zip", entries);
  // Twenty-five rounds into fresh targets give the race between workers many chances to show.
  // world/.bashrc is reset before each round.
  for (int round = 0; round < 25; ++round) {
    const std::string target = world + "/games/Race" + std::to_string(round) + "/";
    fs::create_directories(target + "sub");
    test::WriteFile(world + "/.bashrc", "original");
    TArchiveExtractor::Extract(root + "/Race.zip", TArchiveFormat::Zip, target, {8});
    ASSERT_EQ(test::ReadFile(world + "/.bashrc"), "original") << "round " << round;
    ASSERT_TRUE(fs::is_empty(target + "sub")) << "written through a link, round " << round;
    ASSERT_EQ(LinksLeadingOut(target), std::vector<std::string>()) << "round " << round;
    // t0 ends as a plain folder holding the file, not as a link.
    ASSERT_EQ(test::ReadFile(target + "t0/.bashrc"), "overwritten") << "a plain folder took the file";
  }
}

// For 7z and rar, a fifo or device entry is refused alone. The entries before and after it still
// land, so Extracted is 2.
TEST(ArchiveExtractor, OnlyFilesFoldersAndLinksAreMade) {
  for (const std::string format : {"7z", "rar"}) {
    for (const auto kind : {TFixtureEntry::Fifo, TFixtureEntry::CharDevice}) {
      const std::string label = format + (kind == TFixtureEntry::Fifo ? " fifo" : " device");
      const std::string root = test::NewTempDir("special");
      test::WriteArchive(root + "/Special." + format, format,
                         {{"RunGame.ini", "[setup]\n"}, {"special", "", kind}, {"after.txt", "after"}});
      const auto result = TArchiveExtractor::Extract(root + "/Special." + format, FormatOf(format), root + "/out");
      EXPECT_FALSE(result.Complete) << label;
      EXPECT_EQ(result.Refused, 1u) << label;
      EXPECT_EQ(result.Extracted, 2u) << label;
      std::error_code ec;
      // symlink_status does not follow links, so any kind of file at that name, a dangling link
      // included, fails the check.
      EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/out/special", ec))) << label;
      EXPECT_EQ(test::ReadFile(root + "/out/after.txt"), "after") << label;
    }
  }
}

TEST(ArchiveExtractor, EntriesNeverWriteMoreOrLessThanTheyDeclare) {
  // 1 << 20 fits in int; the shift to GiB happens in uint64_t.
  constexpr uint64_t kMiB = 1 << 20, kGiB = kMiB << 10;
  const struct Case {
    const char* label;
    TZipMember member;
  } cases[] = {
      // 1 MiB of packed data unpacking to 1 GiB, claiming 1 MiB.
      {"bomb", ZerosMember("bomb.bin", 1024, kMiB)},
      // 5 bytes claiming 4 GiB.
      {"tiny", StoredMember("bomb.bin", "12345", 4 * kGiB)},
  };
  for (const auto& c : cases) {
    const std::string root = test::NewTempDir("bomb");
    // RunGame.ini comes before the lying member, so the test shows that the good entry is kept.
    test::WriteFile(root + "/Bomb.zip", MakeZip({StoredMember("RunGame.ini", "[setup]\n"), c.member}));
    const auto result = TArchiveExtractor::Extract(root + "/Bomb.zip", TArchiveFormat::Zip, root + "/out");
    EXPECT_TRUE(result.Opened) << c.label;
    EXPECT_FALSE(result.Complete) << c.label;
    EXPECT_EQ(result.Refused, 1u) << c.label;
    EXPECT_EQ(test::ReadFile(root + "/out/RunGame.ini"), "[setup]\n") << c.label;
    // The refused entry's partial output must be removed, not just cut short.
    EXPECT_FALSE(fs::exists(root + "/out/bomb.bin")) << c.label << ": a damaged entry is not left behind";
  }
}

TEST(ArchiveExtractor, DeclaredTotalMustFitTheFreeSpace) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  struct Case {
    std::string label, format;
    std::string package;  // the archive's bytes
    uint64_t declared, free;
  };
  std::vector<Case> cases;
  const std::vector<TFixtureEntry> small = {{"RunGame.ini", "[setup]\n"}, {"data/a.bin", std::string(1000, 'a')}};
  for (const std::string format : {"zip", "7z", "rar"}) {
    const std::string path = test::NewTempDir("space") + "/Small." + format;
    test::WriteArchive(path, format, small);
    // The declared total is 1008: 8 bytes of "[setup]\n" plus 1000. One byte less of free space
    // must refuse the whole archive.
    cases.push_back({format + " exactly fits", format, test::ReadFile(path), 1008, 1008});
    cases.push_back({format + " one byte short", format, test::ReadFile(path), 1008, 1007});
  }
  // The zeros member declares a full GiB, plus 8 for RunGame.ini, against half a GiB free, so the
  // declared total alone decides.
  cases.push_back({"1 GiB of zeros in 1 MiB, declared", "zip",
                   MakeZip({StoredMember("RunGame.ini", "[setup]\n"), ZerosMember("bomb.bin", 1024, kGiB)}), kGiB + 8,
                   kGiB / 2});
  cases.push_back({"5 bytes claiming 4 GiB", "zip",
                   MakeZip({StoredMember("RunGame.ini", "[setup]\n"), StoredMember("bomb.bin", "12345", 4 * kGiB)}),
                   4 * kGiB + 8, kGiB});
  for (const auto& c : cases) {
    const std::string root = test::NewTempDir("space");
    test::WriteFile(root + "/Package." + c.format, c.package);
    std::string asked;
    // Stands in for the free-space query. It records which folder was asked about and reports the
    // case's figure.
    const auto freeSpace = [&](const std::string& folder) {
      asked = folder;
      return c.free;
    };
    const auto result = TArchiveExtractor::Extract(root + "/Package." + c.format, FormatOf(c.format),
                                                   root + "/games/Game/", {0, freeSpace});
    const bool fits = c.declared <= c.free;
    EXPECT_TRUE(result.Opened) << c.label;
    // root/games/Game/ does not exist yet, so the query must go to the closest ancestor that does.
    EXPECT_EQ(asked, root) << c.label << ": the nearest existing folder of the target";
    EXPECT_EQ(result.DeclaredBytes, c.declared) << c.label;
    EXPECT_EQ(result.FreeBytes, c.free) << c.label;
    EXPECT_EQ(result.NoSpace, !fits) << c.label;
    EXPECT_EQ(result.Complete, fits) << c.label;
    if (fits) EXPECT_EQ(test::ReadFile(root + "/games/Game/data/a.bin"), std::string(1000, 'a')) << c.label;
    else EXPECT_FALSE(fs::exists(root + "/games")) << c.label << ": nothing written";
  }
}

TEST(ArchiveExtractor, ParallelZipWritesEveryEntryExactly) {
  const std::string root = test::NewTempDir("parallel");
  std::vector<TFixtureEntry> entries;
  for (int i = 0; i < 60; ++i) {
    // Sizes are spread out but repeatable. For example, i=0 gives 0 bytes, i=1 gives 7919 and i=7
    // gives 55433 % 50000 = 5433.
    std::string data(static_cast<size_t>((i * 7919) % 50000), '\0');
    // Each file's bytes depend on its index, so an entry written to the wrong name would not
    // match.
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 31 + static_cast<size_t>(i)) % 251);
    // The 60 files fall into d0..d4 and e0..e11, so parallel workers create many shared folders at
    // once.
    entries.push_back({"d" + std::to_string(i % 5) + "/e" + std::to_string(i / 5) + "/f" + std::to_string(i) + ".bin",
                       data});
  }
  entries.push_back({"empty", "", TFixtureEntry::Directory});
  // A name stored twice: the later entry wins, as in one pass.
  entries.push_back({"d0/e0/f0.bin", "second copy"});
  test::WriteArchive(root + "/Many.zip", "zip", entries);
  for (const unsigned workers : {1u, 3u, 8u}) {
    const std::string target = root + "/out" + std::to_string(workers) + "/";
    const auto result = TArchiveExtractor::Extract(root + "/Many.zip", TArchiveFormat::Zip, target, {workers});
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(result.Workers, workers);
    // Extracted counts all 62 entries, including the empty folder and both copies of f0.
    EXPECT_EQ(result.Extracted, entries.size());
    // For 62 entries this checks i = 1..59. It skips f0 and the last two entries, the folder and
    // the second copy, which are checked below.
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
  // The ANSI name must come out as the UTF-8 name on disk.
  EXPECT_EQ(test::ReadFile(root + "/r/游戏.txt"), "gbk");
}

}  // namespace
}  // namespace mvgb::game
