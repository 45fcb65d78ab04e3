// The icons of a program file: the first icon group's images, the preferred one by the size and
// depth table, and hostile or broken files that give no icon without reading past the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PeFixtures.h"
#include "peicon/PeIcons.h"

namespace mvgb::test {
namespace {

using peicon::BestIcon;
using peicon::ReadFirstIconGroup;
using peicon::TPeIcon;

std::vector<TPeIcon> Read(const std::string& file) {
  return ReadFirstIconGroup({reinterpret_cast<const uint8_t*>(file.data()), file.size()});
}

/// "<width>x<height>/<bits>" of the best icon of the file, or "none".
std::string Best(const std::string& file) {
  const std::vector<TPeIcon> icons = Read(file);
  const std::optional<size_t> best = BestIcon(icons);
  if (!best) return "none";
  const TPeIcon& i = icons[*best];
  return std::to_string(i.Width) + "x" + std::to_string(i.Height) + "/" + std::to_string(i.BitCount());
}

/// A program with one group of the given (side, bits) icons, ids 1, 2, ...
TPeSpec OneGroup(const std::vector<std::pair<uint32_t, uint16_t>>& images, bool is64 = false) {
  TPeSpec spec;
  spec.Is64 = is64;
  std::vector<TGroupEntry> entries;
  uint16_t id = 1;
  for (const auto& [side, bits] : images) {
    spec.Icons.push_back({id, IconBitmap(side, bits)});
    entries.push_back({static_cast<uint8_t>(side), static_cast<uint8_t>(side), bits, id});
    ++id;
  }
  spec.Groups.push_back({1, entries});
  return spec;
}

TEST(PeIcons, TheBestIconFollowsTheSizeAndDepthTable) {
  TPeSpec twoGroups = OneGroup({{16, 32}});
  twoGroups.Icons.push_back({9, IconBitmap(64, 32)});
  twoGroups.Groups.push_back({2, {{64, 64, 32, 9}}});
  TPeSpec png = OneGroup({{32, 32}});
  png.Icons.push_back({7, IconPng(256)});
  png.Groups[0].second.insert(png.Groups[0].second.begin(), {0, 0, 32, 7});
  TPeSpec missingIcon = OneGroup({{16, 8}, {32, 4}, {48, 32}});
  missingIcon.Icons.erase(missingIcon.Icons.begin() + 1);  // the second entry's icon is not there: reading stops

  const struct {
    const char* name;
    std::string file;
    const char* best;
  } cases[] = {
      {"48x48/8 beats 32x32/32", MakePe(OneGroup({{32, 32}, {48, 8}})), "48x48/8"},
      {"the same, 64-bit", MakePe(OneGroup({{48, 8}, {32, 32}}, true)), "48x48/8"},
      {"depth order within a size", MakePe(OneGroup({{32, 4}, {32, 24}, {32, 8}})), "32x32/24"},
      {"256 first", MakePe(OneGroup({{16, 32}, {256, 32}, {64, 32}})), "256x256/32"},
      {"only the first group counts", MakePe(twoGroups), "16x16/32"},
      {"a PNG entry counts its header's depth and channels", MakePe(png), "256x256/32"},
      {"reading stops at a missing icon", MakePe(missingIcon), "16x16/8"},
      {"sizes off the table", MakePe(OneGroup({{24, 32}, {20, 8}})), "none"},
      {"depths off the table", MakePe(OneGroup({{32, 1}, {48, 16}})), "none"},
      {"no resources", MakePe([] { TPeSpec s; s.WithResources = false; return s; }()), "none"},
      {"a group of another type", MakePe([] { auto s = OneGroup({{32, 32}}); s.GroupType = 2; return s; }()), "none"},
      {"an empty group", MakePe(OneGroup({})), "none"},
      {"not a program", std::string("just some text, not a program"), "none"},
      {"empty", std::string(), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Best(c.file), c.best) << c.name;
}

TEST(PeIcons, TheIconsKeepTheirBytesAndHeaders) {
  const std::string bitmap = IconBitmap(32, 8, 0x11);
  TPeSpec spec = OneGroup({{16, 4}});
  spec.Icons.push_back({2, bitmap});
  spec.Groups[0].second.push_back({32, 32, 8, 2});
  const std::vector<TPeIcon> icons = Read(MakePe(spec));
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[1].Data, bitmap);
  EXPECT_EQ(std::string(icons[1].Header.begin(), icons[1].Header.end()), bitmap.substr(0, 40));
  EXPECT_EQ(icons[1].Width, 32u);
  EXPECT_EQ(icons[1].Height, 32u);
  EXPECT_EQ(icons[0].BitCount(), 4);
}

/// A bitmap of the given side and depth whose header field (32 bits at `at`) is set to `value`.
std::string WithField(std::string bitmap, size_t at, uint32_t value, size_t width = 4) {
  for (size_t i = 0; i < width; ++i) bitmap[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  return bitmap;
}

void Put(std::string& file, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) file[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

TEST(PeIcons, MalformedBitmapsAndHeadersGiveNoIcon) {
  // A program of one icon, its bytes given.
  auto programOf = [](const std::string& bitmap) {
    TPeSpec spec;
    spec.Icons.push_back({1, bitmap});
    spec.Groups.push_back({1, {{32, 32, 8, 1}}});
    return MakePe(spec);
  };
  const std::string good = IconBitmap(32, 8);
  ASSERT_EQ(Read(programOf(good)).size(), 1u);
  // Header fields of the program, as the fixture lays them out (32-bit, PE header at 0x40).
  constexpr size_t kOptional = 0x40 + 4 + 20, kOptionalSizeAt = 0x40 + 4 + 16, kDirectoryCountAt = kOptional + 92;
  std::string fewDirectories = programOf(good);
  Put(fewDirectories, kDirectoryCountAt, 2, 4);  // the resource directory is the third
  // An optional header too short to hold the resource entry: the section table moved up to
  // where it ends, its name field over the resource entry, so all else still reads.
  std::string shortOptional = programOf(good);
  constexpr size_t kShortSize = 112;
  Put(shortOptional, kOptionalSizeAt, kShortSize, 2);
  shortOptional.replace(kOptional + kShortSize + 8, 32, shortOptional.substr(kOptional + 224 + 8, 32));

  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"a bitmap cut before its mask", programOf(good.substr(0, good.size() - 16))},
      {"a side above 4096", programOf(WithField(WithField(IconBitmap(8, 1), 4, 4100), 8, 8200) +
                                      std::string((4100 + 31) / 32 * 4 * 2 * 4100, '\0'))},
      {"more than 256 colours", programOf(WithField(good, 32, 257) + std::string(4096, '\0'))},
      {"two planes", programOf(WithField(good, 12, 2, 2))},
      {"an odd height", programOf(WithField(good, 8, 65))},
      {"fewer than three data directories", fewDirectories},
      {"a resource entry past the optional header", shortOptional},
  };
  for (const auto& c : cases) EXPECT_TRUE(Read(c.file).empty()) << c.name;
  // The short optional header is refused for its size alone: the same file with its full size
  // field is read.
  Put(shortOptional, kOptionalSizeAt, 224, 2);
  EXPECT_EQ(Read(shortOptional).size(), 1u);
}

TEST(PeIcons, AnIconNamedManyTimesIsReadOnce) {
  // One large icon, named by every entry of a group of 65535: read once, the bytes kept no
  // more than the file holds.
  TPeSpec spec;
  const std::string big = IconBitmap(48, 32) + std::string(64 * 1024, 'P');
  spec.Icons.push_back({1, big});
  spec.Icons.push_back({2, IconBitmap(16, 8)});
  std::vector<TGroupEntry> entries(65535, TGroupEntry{48, 48, 32, 1});
  entries[1] = {16, 16, 8, 2};
  spec.Groups.push_back({1, entries});
  const std::string file = MakePe(spec);
  const std::vector<TPeIcon> icons = Read(file);
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].Data, big);
  EXPECT_EQ(icons[1].Width, 16u);
  size_t total = 0;
  for (const TPeIcon& icon : icons) total += icon.Data.size();
  EXPECT_LE(total, file.size());
}

TEST(PeIcons, BrokenFilesGiveNoIconAndStayInsideTheFile) {
  const TPeSpec goodSpec = OneGroup({{48, 32}, {32, 8}});
  const std::string good = MakePe(goodSpec);
  ASSERT_EQ(Best(good), "48x48/32");
  // Every truncation: the reader sees only the bytes it is given (the sanitizer build checks).
  for (size_t length = 0; length < good.size(); ++length) {
    const std::string cut = good.substr(0, length);
    const std::vector<TPeIcon> icons = Read(cut);
    // An icon read from a cut file is one of the whole icons, never a part of one.
    for (const TPeIcon& icon : icons)
      EXPECT_TRUE(icon.Data == goodSpec.Icons[0].second || icon.Data == goodSpec.Icons[1].second) << length;
    if (length < good.size() - 4096) {
      EXPECT_TRUE(icons.empty()) << length;
    }
  }
  // Every single byte of the headers and the tree set to hostile values.
  for (size_t at = 0; at < good.size() && at < 0x400; ++at)
    for (const uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      std::string bad = good;
      bad[at] = static_cast<char>(value);
      const std::vector<TPeIcon> icons = Read(bad);
      EXPECT_LE(icons.size(), 2u);
      size_t total = 0;
      for (const TPeIcon& icon : icons) total += icon.Data.size();
      EXPECT_LE(total, bad.size()) << at;
    }
}

}  // namespace
}  // namespace mvgb::test
