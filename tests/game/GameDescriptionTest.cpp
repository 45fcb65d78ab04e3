// The description file reader: profile syntax, encodings, the derived paths and the search.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "GameDescription.h"
#include "TestSupport.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace mvgb::game {
namespace {

using test::NewTempDir;
using test::WriteFile;

// Converts to the ANSI code page through os::Utf8ToAnsi; these tests treat that as GBK.
std::string GbkOf(const std::string& utf8) { return os::Utf8ToAnsi(utf8); }

// Writes the UTF-16 little-endian byte-order mark, then each code unit low byte first. For
// example, u'A' (0x0041) becomes 0x41, 0x00.
std::string Utf16LeWithBom(const std::u16string& text) {
  std::string out("\xFF\xFE", 2);
  for (const char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Writes `bytes` as Foo/RunGame.ini in a new folder and gives the record and the base folder.
std::pair<text::Json, std::string> RecordOf(const std::string& bytes) {
  // base ends in "/", so each derived path expected below is base plus the joined text.
  const std::string base = NewTempDir("desc") + "/Foo/";
  fs::create_directories(base);
  WriteFile(base + "RunGame.ini", bytes);
  return {ReadGameRecord(base + "RunGame.ini"), base};
}

// Keys outside [setup] are ignored. With an empty program, the paths fall back to base itself, and
// the icon becomes base + ".ico".
TEST(GameDescription, WithoutSetupSectionEverythingDefaults) {
  auto [record, base] = RecordOf("[other]\nSoftId=5\nAppName=x.exe\n");
  EXPECT_EQ(record.dump(), text::Json({{"id", 0}, {"name", ""}, {"enName", ""}, {"workDirectory", base},
                                       {"fullFileName", base}, {"parameters", ""}, {"command", base},
                                       {"icon", base + ".ico"}})
                               .dump());
}

TEST(GameDescription, FullRecordInTableOrderWithWindowsPaths) {
  auto [record, base] = RecordOf(
      "; written by the packer\r\n"
      "[Setup]\r\n"
      "SoftId=0x1A\r\n"
      "AppTitle=Space Game\r\n"
      "Ename=space\r\n"
      "StarEndPath=bin\r\n"
      "AppName=bin\\game.exe\r\n"
      "AppProgramArg=-window \"a b\"\r\n"
      "RUNCommand=tools\\first.sh\r\n");
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "enName", "workDirectory", "fullFileName", "parameters",
                                            "command", "icon"}));
  // The hexadecimal 0x1A reads as 26.
  EXPECT_EQ(record["id"], 26);
  EXPECT_EQ(record["name"], "Space Game");
  EXPECT_EQ(record["enName"], "space");
  EXPECT_EQ(record["workDirectory"], base + "bin");
  EXPECT_EQ(record["fullFileName"], base + "bin/game.exe");
  EXPECT_EQ(record["parameters"], "-window \"a b\"");
  EXPECT_EQ(record["command"], base + "tools/first.sh");
  // The icon is the program's path with ".exe" swapped for ".ico".
  EXPECT_EQ(record["icon"], base + "bin/game.ico");
}

// Backslashes are read as separators, "." and ".." are folded, and repeated separators collapse.
// Anything climbing above the base, such as "bin\..\..\x", gives nullopt. "a\.." folds to the base
// itself.
TEST(GameDescription, PathsAreNormalisedAndNeverLeaveTheFolder) {
  struct Case {
    const char* written;
    std::optional<std::string> joined;  // relative to the base; nullopt: leaves it
  } cases[] = {
      {"bin\\game.exe", "bin/game.exe"},     {"bin/./x\\..\\game.exe", "bin/game.exe"},
      {"\\\\bin\\\\game.exe", "bin/game.exe"}, {"", ""},
      {"a\\..", ""},                        {"..\\victim\\notes.sh", std::nullopt},
      {"bin\\..\\..\\x", std::nullopt},    {"../x", std::nullopt},
      {"a/b/../../../x", std::nullopt},     {"..", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto joined = JoinInside("/games/Foo/", c.written);
    EXPECT_EQ(joined, c.joined ? std::optional<std::string>("/games/Foo/" + *c.joined) : std::nullopt) << c.written;
  }

  // In the record: a working folder or command that leaves is dropped; a program that leaves is
  // reported.
  const std::string base = NewTempDir("desc") + "/Foo/";
  fs::create_directories(base);
  WriteFile(base + "RunGame.ini",
            "[setup]\nStarEndPath=..\\..\nAppName=..\\victim\\notes.sh\nRUNCommand=bin\\..\\..\\run.sh\n");
  bool programOutside = false;
  const text::Json record = ReadGameRecord(base + "RunGame.ini", &programOutside);
  // A program path that leaves the folder is reported through the flag and emptied. The working
  // folder falls back to base, and a command that leaves is emptied without being reported.
  EXPECT_TRUE(programOutside);
  EXPECT_EQ(record["workDirectory"], base);
  EXPECT_EQ(record["fullFileName"], "");
  EXPECT_EQ(record["command"], "");
  WriteFile(base + "RunGame.ini", "[setup]\nAppName=bin\\game.exe\n");
  // The same flag is set back to false when the program stays inside.
  EXPECT_EQ(ReadGameRecord(base + "RunGame.ini", &programOutside)["fullFileName"], base + "bin/game.exe");
  EXPECT_FALSE(programOutside);
}

// Section and key names match without regard to case or padding. Values are trimmed unless a
// matching quote pair wraps them. A ';' inside a value is kept, and the value is split at the
// first "=" only. For duplicate keys or sections, the first one wins. Lines without "=" or with an
// empty key are skipped, and a NUL byte ends the value.
TEST(GameDescription, ProfileSyntaxLikeTheSystemReadsIt) {
  using namespace std::string_literals;
  struct Case {
    std::string ini;
    const char* expectedName;
  } cases[] = {
      {"[setup]\nAppTitle=plain\n", "plain"},
      {"  [ SETUP ]  \n  apptitle  =   padded value   \n", "padded value"},
      {"[setup]\nAppTitle=\"quoted  \"\n", "quoted  "},
      {"[setup]\nAppTitle='single'\n", "single"},
      {"[setup]\nAppTitle=\"unbalanced\n", "\"unbalanced"},
      {"[setup]\nAppTitle=a ; not a comment\n", "a ; not a comment"},
      {"[setup]\nAppTitle=first\nAppTitle=second\n", "first"},
      {"[setup]\nAppTitle=one\n[setup]\nAppTitle=two\n", "one"},
      {"[setup]\n[next]\nAppTitle=elsewhere\n", ""},
      {"[setup]\nAppTitle=a=b\n", "a=b"},
      {"[setup]\nno equals sign here\n=value without key\nAppTitle=ok", "ok"},
      {"[setup]\nAppTitle=cut\0after zero\n"s, "cut"},
  };
  // The ""s literal keeps the bytes after the NUL in the string, so the reader really sees them.
  for (const auto& c : cases) EXPECT_EQ(RecordOf(c.ini).first["name"], c.expectedName) << c.ini;
}

// "0x", "0X" and "$" mark hexadecimal; decimal takes a sign. Trailing junk, an empty number or a
// decimal outside int32 gives 0. Hexadecimal up to 32 bits wraps to signed, so $FFFFFFFF is -1,
// while 0x100000000 needs 33 bits and gives 0.
TEST(GameDescription, SoftIdAsDecimalOrHexadecimal) {
  struct Case {
    const char* text;
    int32_t id;
  } cases[] = {{"0x1A", 26}, {"0X1a", 26}, {"$1A", 26},   {"42", 42},         {"-7", -7},        {"+8", 8},
               {"", 0},      {"abc", 0},   {"12abc", 0},  {"0x", 0},          {"$", 0},          {"1.5", 0},
               {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", INT32_MIN},
               {"$FFFFFFFF", -1}, {"0x100000000", 0}, {"99999999999999999999", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseProfileInt(c.text), c.id) << c.text;
    // The record's id must agree with ParseProfileInt for every case.
    EXPECT_EQ(RecordOf(std::string("[setup]\nSoftId=") + c.text + "\n").first["id"], c.id) << c.text;
  }
}

TEST(GameDescription, EncodingsAnsiUtf16AndUtf8) {
  const std::string name = "仙剑奇侠传 三";
  const std::string ini = "[setup]\r\nAppTitle=" + name + "\r\nAppName=游戏\\启动.exe\r\n";
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"GBK", GbkOf(ini)},
      {"UTF-16 LE", Utf16LeWithBom(u"[setup]\r\nAppTitle=仙剑奇侠传 三\r\nAppName=游戏\\启动.exe\r\n")},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + ini},
  };
  for (const auto& c : cases) {
    auto [record, base] = RecordOf(c.bytes);
    EXPECT_EQ(record["name"], name) << c.label;
    // In all three encodings, the backslash in the program name becomes "/".
    EXPECT_EQ(record["fullFileName"], base + "游戏/启动.exe") << c.label;
    EXPECT_EQ(record["icon"], base + "游戏/启动.ico") << c.label;
  }
}

// The cut counts characters, not bytes. 3000 Chinese characters come out as 2047 of them, each
// three bytes in UTF-8.
TEST(GameDescription, TextsAreCutAfter2047Characters) {
  const std::string longAscii(5000, 'a');
  std::string longChinese;
  for (int i = 0; i < 3000; ++i) longChinese += "游";
  auto [record, base] = RecordOf("[setup]\nAppTitle=" + longAscii + "\nEname=" + GbkOf(longChinese) +
                                 "\nAppName=" + longAscii + "\n");
  EXPECT_EQ(record["name"], std::string(2047, 'a'));
  std::string expectedChinese;
  for (int i = 0; i < 2047; ++i) expectedChinese += "游";
  EXPECT_EQ(record["enName"], expectedChinese);
  // The program path is cut too, before it is joined to base.
  EXPECT_EQ(record["fullFileName"], base + std::string(2047, 'a'));
}

TEST(GameDescription, BinaryOrHugeFilesReadWithoutHarm) {
  std::string binary;
  for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919) % 256);
  // 200000 bytes of noise without a section give the defaults, and a section placed after the
  // noise is still found.
  EXPECT_EQ(RecordOf(binary).first["id"], 0);
  EXPECT_EQ(RecordOf(binary + "\n[setup]\nSoftId=3\n").first["id"], 3);

  // 40 MB of one line without an end, then the section: read in bounded memory, still found.
  std::string huge(40 * 1024 * 1024, 'x');
  EXPECT_EQ(RecordOf(huge + "\n[setup]\nSoftId=9\nAppTitle=" + huge + "\n").first["id"], 9);
  EXPECT_EQ(RecordOf("\xFF\xFE" + huge).first["name"], "");  // odd UTF-16 junk
  // A missing file reads like an empty one, with id 0.
  EXPECT_EQ(ReadGameRecord(NewTempDir("none") + "/RunGame.ini")["id"], 0);
}

// The search goes depth first with folder names in byte order, so "A" comes before "b", and it
// matches the file name without regard to case.
TEST(GameDescription, FoundDepthFirstInNameOrder) {
  const std::string root = NewTempDir("find");
  EXPECT_FALSE(FindDescriptionFile(root + "/missing"));
  EXPECT_FALSE(FindDescriptionFile(root));
  fs::create_directories(root + "/b/deep/er");
  WriteFile(root + "/b/deep/er/RUNGAME.INI", "");
  EXPECT_EQ(FindDescriptionFile(root), root + "/b/deep/er/RUNGAME.INI");
  fs::create_directories(root + "/A");
  WriteFile(root + "/A/RunGame.ini", "");
  EXPECT_EQ(FindDescriptionFile(root), root + "/A/RunGame.ini");
  // A folder named like the file is not the file; a link is not followed.
  fs::create_directories(root + "/0/RunGame.ini");
  fs::create_directory_symlink(root + "/b", root + "/00");
  // "0" sorts first but is a folder, and "00" is a link to b, which is not followed. The trailing
  // "/" on the root does not change the result.
  EXPECT_EQ(FindDescriptionFile(root + "/"), root + "/A/RunGame.ini");
}

}  // namespace
}  // namespace mvgb::game
