// Reading the account server's replies: lenient parsing of ANSI bodies and the loose member types.
#include <gtest/gtest.h>

#include "account/AccountReply.h"

using namespace mvgb::account;
using mvgb::text::Json;

namespace {

// Empty, blank, HTML and truncated bodies give no value. An array is accepted as a reply.
TEST(AccountReplyTest, ParsesFirstValueOfAnsiBody) {
  EXPECT_FALSE(ParseReply(""));
  EXPECT_FALSE(ParseReply("   "));
  EXPECT_FALSE(ParseReply("<html>error</html>"));
  EXPECT_FALSE(ParseReply("{\"result\":tru"));
  ASSERT_TRUE(ParseReply("[1,2]"));
  EXPECT_TRUE(ParseReply("[1,2]")->is_array());
  // Only the first value of the body is read; the trailing text and the second object are ignored.
  auto trailing = ParseReply("{\"result\":true} <!-- served by --> {\"x\":1}");
  ASSERT_TRUE(trailing);
  EXPECT_TRUE(ReadBool(*trailing, "result"));
  // Raw GBK bytes in a string member come out as UTF-8.
  auto gbk = ParseReply("{\"reason\":\"\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3\"}");
  ASSERT_TRUE(gbk);
  EXPECT_EQ(ReadText(*gbk, "reason"), "密码错误");
}

// Each row gives what ReadBool and ReadInt return for one member. Fractions truncate toward zero
// (2.9 to 2, -2.9 to -2), and 1e300 clamps to INT64_MAX. "12a" and " 5" read as 0 but are true
// because they are non-empty. Lookups are case-sensitive, so "case" misses "Case".
TEST(AccountReplyTest, MembersByTheLooseTypingRules) {
  const Json reply = Json::parse(R"({
    "t": true, "f": false, "n": null, "zero": 0, "one": 1, "neg": -3, "frac": 2.9, "nfrac": -2.9,
    "zf": 0.0, "s": "x", "es": "", "num": "42", "nnum": "-7", "bad": "12a", "sp": " 5",
    "obj": {}, "arr": [], "big": 1e300, "u": 18446744073709551615, "low": 4294967297,
    "Case": 1
  })");
  const struct {
    const char* name;
    bool asBool;
    int64_t asInt;
  } cases[] = {
      {"t", true, 1},       {"f", false, 0},        {"n", false, 0},     {"zero", false, 0},
      {"one", true, 1},     {"neg", true, -3},      {"frac", true, 2},   {"nfrac", true, -2},
      {"zf", false, 0},     {"s", true, 0},         {"es", false, 0},    {"num", true, 42},
      {"nnum", true, -7},   {"bad", true, 0},       {"sp", true, 0},     {"obj", true, 0},
      {"arr", true, 0},     {"absent", false, 0},   {"case", false, 0},
      {"big", true, INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadBool(reply, c.name), c.asBool) << c.name;
    EXPECT_EQ(ReadInt(reply, c.name), c.asInt) << c.name;
  }
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
  EXPECT_EQ(Low32(ReadInt(reply, "low")), 1);
  EXPECT_EQ(ReadText(reply, "s"), "x");
  EXPECT_EQ(ReadText(reply, "absent"), "");
  EXPECT_EQ(ReadText(reply, "n"), "");
  // ReadText writes a number as text, while null and absent members give "".
  EXPECT_EQ(ReadText(reply, "one"), "1");
  // Members of a value that is not an object are all absent.
  const Json array = Json::parse("[{\"result\":true}]");
  // Neither an array nor a string has members, so lookups on them give the defaults.
  EXPECT_FALSE(ReadBool(array, "result"));
  EXPECT_EQ(ReadInt(Json("text"), "Uid"), 0);
}

}  // namespace
