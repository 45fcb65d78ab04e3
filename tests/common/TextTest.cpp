/*
 * Tests the shared text helpers: UTF-8 and UTF-16 conversion, conversion through the selectable
 * ANSI code page, Base64, strict and lenient JSON reading and ASCII writing, Windows-style
 * command-line splitting, path joining, XDG-based folders and the length-prefixed BStr strings.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Ansi.h"
#include "platform/BStr.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "text/Base64.h"
#include "text/Json.h"
#include "text/Utf.h"

using namespace mvgb;

TEST(Utf, RoundTripsChineseAndAstral) {
  const std::string s = "米沃游戏盒 a\xF0\x9F\x8E\xAE";  // with an emoji outside the BMP
  const std::u16string u = text::Utf8ToUtf16(s);
  // Five Chinese characters, a space and 'a' take one unit each, and the character outside the BMP
  // takes a surrogate pair: 5 + 2 + 2 = 9.
  EXPECT_EQ(u.size(), 5u + 2u + 2u);
  EXPECT_EQ(text::Utf16ToUtf8(u), s);
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
  EXPECT_EQ(text::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(text::Utf8ToUtf16("\xE7\xB1"), u"\uFFFD");          // cut sequence
  // A lone high surrogate is written as U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(text::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Ansi, GbkRoundTripAndUnmappable) {
  // The code page is chosen before any conversion; tests that change it set GBK back afterwards so
  // the others see the same page.
  os::SetAnsiCodePage("GBK");
  const std::string gbk = os::Utf8ToAnsi("米沃");
  EXPECT_EQ(gbk, "\xC3\xD7\xCE\xD6");
  EXPECT_EQ(os::AnsiToUtf8(gbk), "米沃");
  // A character the code page cannot hold becomes '?', while an invalid byte on the way back
  // becomes U+FFFD.
  EXPECT_EQ(os::Utf8ToAnsi("a\xF0\x9F\x8E\xAE" "b"), "a?b");   // not in GBK
  EXPECT_EQ(os::AnsiToUtf8("a\xFF"), "a\xEF\xBF\xBD");         // invalid byte
}

// ASCII text is passed through unconverted only where the code page holds ASCII as itself.
TEST(Ansi, AsciiTextFollowsTheCodePage) {
  const struct {
    const char* codePage;
    std::string utf8, ansi;
  } cases[] = {
      {"GBK", "{\"a\":\"b\\\\c~\"}", "{\"a\":\"b\\\\c~\"}"},
      {"SHIFT_JIS", "a\xC2\xA5" "b\xE2\x80\xBE", "a\\b~"},  // yen sign and overline are 0x5C, 0x7E
      {"IBM037", "AB", "\xC1\xC2"},
      {"GBK", "a\\b~", "a\\b~"},  // back again: nothing kept from the previous code page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    os::SetAnsiCodePage(c.codePage);
    EXPECT_EQ(os::Utf8ToAnsi(c.utf8), c.ansi);
    // Each case is checked in both directions, so the SHIFT_JIS and IBM037 cases show
    // ASCII-looking text being converted rather than copied.
    EXPECT_EQ(os::AnsiToUtf8(c.ansi), c.utf8);
  }
  os::SetAnsiCodePage("GBK");
}

TEST(Base64, Rfc4648VectorsAndSkippedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(text::Base64Encode(plain), encoded);
    EXPECT_EQ(text::Base64Decode(encoded), plain);
  }
  EXPECT_EQ(text::Base64Decode("Zm9v\r\nYmFy"), "foobar");
  // Characters outside the alphabet are skipped, and the text after the padding adds nothing to
  // the result.
  EXPECT_EQ(text::Base64Decode(" Zm 9v*Yg== junk"), "foob");
}

TEST(Json, StrictAndLenientParsing) {
  EXPECT_TRUE(text::ParseJson("{\"a\":1}"));
  EXPECT_FALSE(text::ParseJson("{\"a\":1} trailing"));
  EXPECT_FALSE(text::ParseJson(""));
  // The lenient reader stops after the first complete value; the brace inside the string does not
  // end it.
  auto first = text::ParseFirstJsonValue("  {\"a\":\"}\"} and then {\"b\":2}");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["a"], "}");
  EXPECT_FALSE(text::ParseFirstJsonValue("{\"a\":"));
  EXPECT_FALSE(text::ParseFirstJsonValue("not json"));
  ASSERT_TRUE(text::ParseFirstJsonValue("[1,2] x"));
}

TEST(Json, CompactAsciiEscapesEverythingOutsidePrintableAscii) {
  text::Json v = {{"name", "米 \"q\"\n"}};
  EXPECT_EQ(text::WriteCompactAscii(v), "{\"name\":\"\\u7c73 \\\"q\\\"\\n\"}");
}

// Numbers outside 64 bits (written as huge integers or with exponents, which parse as floating
// point) and fractions hold no integer: the member's fallback, never an overflowing conversion.
TEST(Json, IntegerMembersFromFloatingPointNumbers) {
  const std::pair<const char*, int64_t> cases[] = {
      {"12.9", -7},
      {"-12.9", -7},
      {"12.0", 12},
      {"1e300", -7},
      {"-1e300", -7},
      {"92233720368547758073", -7},
      {"-92233720368547758073", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [number, expected] : cases) {
    const auto object = text::ParseJson(std::string("{\"n\":") + number + "}");
    ASSERT_TRUE(object) << number;
    // Worked from the cases: 12.0 gives 12 and both int64 ends come through, while 12.9, the 1e300
    // numbers and the 20-digit integers give the fallback -7.
    EXPECT_EQ(text::JsonInt(*object, "n", -7), expected) << number;
  }
}

TEST(CommandLine, WindowsSplittingRules) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\b", {"a\\\\b"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"\"", {""}},
      {"-w 800 -h \"C:\\Games\\x\"", {"-w", "800", "-h", "C:\\Games\\x"}},
      {"\"a\"\"b\"", {"a\"b"}},
  };
  // Backslashes are literal unless they precede a quote: two backslashes then a quote give one
  // backslash and toggle quoting, and a doubled quote inside quotes gives one literal quote.
  for (const auto& [line, expected] : cases) EXPECT_EQ(os::SplitCommandLine(line), expected) << line;
}

TEST(Paths, JoinWindowsRelativePaths) {
  EXPECT_EQ(os::JoinWindowsPath("/games/x", "bin\\run.exe"), "/games/x/bin/run.exe");
  EXPECT_EQ(os::JoinWindowsPath("/games/x/", "run.exe"), "/games/x/run.exe");
  // An absolute second path replaces the base; a relative one has its backslashes turned into '/'.
  EXPECT_EQ(os::JoinWindowsPath("/games/x", "/abs/y"), "/abs/y");
  // A .dll suffix is dropped if present, and lib and .so are added.
  EXPECT_EQ(os::LibraryFileName("MvCore.dll"), "libMvCore.so");
  EXPECT_EQ(os::LibraryFileName("MvCore"), "libMvCore.so");
}

TEST(Paths, SpecialFoldersFollowXdgVariables) {
  EXPECT_EQ(os::RoamingAppDataDir(), std::string(getenv("XDG_DATA_HOME")));
  const std::string runtime = os::RuntimeDir();
  // RuntimeDir is a mvgamebox folder under XDG_RUNTIME_DIR, and it exists once it has been asked
  // for.
  EXPECT_EQ(runtime, std::string(getenv("XDG_RUNTIME_DIR")) + "/mvgamebox");
  EXPECT_TRUE(os::DirectoryExists(runtime));
}

// ASCII widens directly; a non-ASCII byte anywhere (first, last, after a long ASCII run) and
// bytes that are no UTF-8 give what the full conversion gives.
TEST(BStr, FromUtf8MatchesTheFullConversion) {
  const std::string longAscii(5000, 'a');
  for (const std::string& s : {std::string(), std::string("plain ascii\x7f"), longAscii, longAscii + "米",
                               "米" + longAscii, std::string("a\xff\xc3(b\xe6\x9c"), std::string("x\xF0\x9F\x8E\xAE")}) {
    BStrHolder b(BStrFromUtf8(s));
    ASSERT_NE(b.Get(), nullptr);
    const std::u16string expected = text::Utf8ToUtf16(s);
    EXPECT_EQ(BStrView(b.Get()), expected) << s.size();
    // A terminating zero must follow the last unit even though the length is stored separately.
    EXPECT_EQ(b.Get()[expected.size()], u'\0');
  }
}

TEST(BStr, LengthPrefixAndTerminator) {
  BStr b = BStrFromUtf8("米沃x");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(BStrLen(b), 3u);
  uint32_t bytes;
  // The four bytes before the pointer hold the length in bytes: 3 UTF-16 units × 2 = 6.
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(b) - 4, 4);
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(b[3], u'\0');
  EXPECT_EQ(BStrToUtf8(b), "米沃x");
  BStrFree(b);
  // Freeing null and taking the length of null are both allowed, the latter giving 0.
  BStrFree(nullptr);
  EXPECT_EQ(BStrLen(nullptr), 0u);
}
