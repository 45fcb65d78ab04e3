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
  TPeSpec missingIcon = OneGroup({{16, 8}, {48, 32}});
  missingIcon.Icons.pop_back();  // the second entry's icon is not there: reading stops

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
      {"a PNG entry has no bitmap depth", MakePe(png), "32x32/32"},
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

TEST(PeIcons, BrokenFilesGiveNoIconAndStayInsideTheFile) {
  const std::string good = MakePe(OneGroup({{48, 32}, {32, 8}}));
  ASSERT_EQ(Best(good), "48x48/32");
  // Every truncation: the reader sees only the bytes it is given (the sanitizer build checks).
  for (size_t length = 0; length < good.size(); ++length) {
    const std::string cut = good.substr(0, length);
    const std::vector<TPeIcon> icons = Read(cut);
    for (const TPeIcon& icon : icons) EXPECT_LE(icon.Data.size(), length);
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
      for (const TPeIcon& icon : icons) EXPECT_LE(icon.Data.size(), bad.size());
    }
}

}  // namespace
}  // namespace mvgb::test
