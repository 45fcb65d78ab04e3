// The parse entry's depth limit and how it builds values, and the one reader of whole numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "text/Json.h"

using namespace mvgb;

namespace {

// Reserving piece.size() * times first gives one allocation, which matters for the million-bracket
// input below.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

/// `depth` arrays inside each other: "[[[]]]" is 3 deep.
std::string NestedArrays(int depth) { return Repeat("[", depth) + Repeat("]", depth); }
/// `depth` objects inside each other: {"a":{"a":{}}} is 3 deep.
std::string NestedObjects(int depth) { return Repeat("{\"a\":", depth - 1) + "{}" + Repeat("}", depth - 1); }

// Depth counts arrays and objects alike: each "[{\"k\":" piece adds two levels, so 128 pieces
// reach exactly 256 and 129 reach 258, and each pair of cases sits on either side of the limit.
TEST(JsonParse, NestingUpToTheLimitParsesAndDeeperIsNotJson) {
  // The case table is written for a limit of 256, so a changed limit stops the test here instead
  // of misreporting the cases.
  ASSERT_EQ(text::kMaxJsonDepth, 256);
  const struct {
    const char* what;
    std::string text;
    bool parses;
  } cases[] = {
      {"arrays 256 deep", NestedArrays(256), true},
      {"arrays 257 deep", NestedArrays(257), false},
      {"objects 256 deep", NestedObjects(256), true},
      {"objects 257 deep", NestedObjects(257), false},
      {"arrays and objects 256 deep", Repeat("[{\"k\":", 128) + "1" + Repeat("}]", 128), true},
      {"arrays and objects 258 deep", Repeat("[{\"k\":", 129) + "1" + Repeat("}]", 129), false},
      // The reproduced crash: a deep member, then another member of the same object.
      {"100000 deep, then another member", "{\"deep\":" + NestedArrays(100000) + ",\"next\":1}", false},
      {"deep objects, then another member", "{\"deep\":" + NestedObjects(100000) + ",\"next\":1}", false},
      {"255 deep member, then more members", "{\"deep\":" + NestedArrays(255) + ",\"b\":1,\"c\":[2],\"d\":{}}", true},
      {"deep and never closed", Repeat("[", 1000000), false},
      {"brackets inside a string are text", "{\"s\":\"" + Repeat("[", 1000) + "\",\"t\":1}", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ParseJson(c.text).has_value(), c.parses) << c.what;
    // The lenient reader must agree: trailing text does not rescue a too-deep value and does not
    // spoil one within the limit.
    EXPECT_EQ(text::ParseFirstJsonValue(c.text + " trailing").has_value(), c.parses) << c.what;
  }
}

TEST(JsonParse, ValueAtTheLimitCopiesWritesComparesAndGoesAway) {
  // Both branches sit exactly at the limit: outer object 1 + 255 arrays = 256, and outer object 1
  // + array 1 + 254 objects = 256.
  const std::string text = "{\"deep\":" + NestedArrays(255) + ",\"objects\":[" + NestedObjects(254) + "],\"n\":1}";
  std::optional<text::Json> parsed = text::ParseJson(text);
  ASSERT_TRUE(parsed);
  // With no whitespace and members kept in order, compact writing must give back the input byte
  // for byte.
  EXPECT_EQ(text::WriteCompact(*parsed), text);
  text::Json copy = *parsed;
  copy["added"] = true;  // the member list grows: its members move or are copied
  EXPECT_EQ(copy["deep"], (*parsed)["deep"]);
  EXPECT_EQ(text::ParseJson(text::WriteIndentedAscii(copy)), copy);
  parsed.reset();
  // The original is gone by now, so this read shows the copy holds its own members.
  EXPECT_EQ(text::WriteCompactAscii(copy["objects"]), "[" + NestedObjects(254) + "]");
}

TEST(JsonParse, MembersKeepTheirOrderAndARepeatedKeyItsFirstPlaceWithTheLastValue) {
  const auto parsed = text::ParseJson(R"({"z":1,"a":[1,{"y":2,"b":3}],"m":2,"z":[4],"a":5})");
  ASSERT_TRUE(parsed);
  // Worked through: "z" stays first with the later [4], "a" stays second with the later 5, and the
  // first "a"'s nested array is gone.
  EXPECT_EQ(text::WriteCompact(*parsed), R"({"z":[4],"a":5,"m":2})");
  std::string wide = "{";
  for (int i = 0; i < 5000; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  wide += ",\"k0\":\"again\"}";
  // 5000 distinct keys, then k0 again: the count stays 5000, k0 stays first holding "again", and
  // k4999 stays last.
  const auto many = text::ParseJson(wide);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 5000u);
  EXPECT_EQ(many->begin().key(), "k0");
  EXPECT_EQ(many->front(), "again");
  EXPECT_EQ(many->back(), 4999);
}

TEST(JsonParse, TextThatIsNotOneJsonValue) {
  // Rejected in turn: empty and blank text, trailing text, a second value, a missing value, a
  // trailing comma, single quotes, a string byte that is no UTF-8, an exponent past double range,
  // a comment and a cut literal.
  for (const char* bad : {"", " ", "{\"a\":1} trailing", "{\"a\":1}{}", "{\"a\":}", "[1,]", "{'a':1}", "\"\xff\"",
                          "1e400", "[1] // comment", "nul"})
    EXPECT_FALSE(text::ParseJson(bad)) << bad;
  EXPECT_EQ(text::ParseJson(" [1, -2, 3.5, \"x\", true, null] "), text::Json::parse(R"([1,-2,3.5,"x",true,null])"));
  // The largest unsigned 64-bit number still parses as an integer; only JsonToInt64 below refuses
  // it.
  EXPECT_EQ(text::ParseJson("18446744073709551615"), text::Json(UINT64_MAX));
}

// Without decimalText only JSON numbers count, including floats with a whole value such as 5.0 or
// -3e2; with it, strings of an optional '-' and digits in range count too, but no '+', space,
// fraction or extra text.
TEST(JsonToInt64, OnlyWholeNumbersInTheSigned64BitRange) {
  const struct {
    const char* json;
    std::optional<int64_t> number;
    std::optional<int64_t> withText;  // with decimal text allowed
  } cases[] = {
      {"12", 12, 12},
      {"-1", -1, -1},
      {"0", 0, 0},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"9223372036854775808", std::nullopt, std::nullopt},  // 2^63
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"5.0", 5, 5},
      {"-3e2", -300, -300},
      {"1.5", std::nullopt, std::nullopt},
      {"-0.5", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
      {"-1e300", std::nullopt, std::nullopt},
      {"9007199254740992.0", std::nullopt, std::nullopt},  // 2^53: perhaps rounded already
      {"9223372036854775808.0", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
      {"{\"id\":1}", std::nullopt, std::nullopt},
      {"\"12\"", std::nullopt, 12},
      {"\"-7\"", std::nullopt, -7},
      {"\"9223372036854775807\"", std::nullopt, INT64_MAX},
      {"\"9223372036854775808\"", std::nullopt, std::nullopt},
      {"\"9 OR 1=1\"", std::nullopt, std::nullopt},
      {"\"12abc\"", std::nullopt, std::nullopt},
      {"\" 12\"", std::nullopt, std::nullopt},
      {"\"+12\"", std::nullopt, std::nullopt},
      {"\"1.5\"", std::nullopt, std::nullopt},
      {"\"\"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = text::ParseJson(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(text::JsonToInt64(*value), c.number) << c.json;
    EXPECT_EQ(text::JsonToInt64(*value, /*decimalText=*/true), c.withText) << c.json;
    // The member reader answers its fallback for everything that is no whole number.
    text::Json object = {{"n", *value}};
    // JsonInt(object, key, fallback) follows the plain reading, so the quoted "12" also gives 42
    // here.
    EXPECT_EQ(text::JsonInt(object, "n", 42), c.number.value_or(42)) << c.json;
  }
}

}  // namespace
