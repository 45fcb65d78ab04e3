// The list's direct record writer against the JSON library, and a subclass's row operation
// being honoured by the list.
#include <gtest/gtest.h>

#include "DataModule.h"
#include "DatabaseFixture.h"
#include "MvDatabaseManager.h"
#include "RecordText.h"
#include "TestSupport.h"

using namespace mvgb;
using namespace mvgb::database;
using namespace mvgb::test;

TEST(DatabaseRecordText, StringsEscapeToPrintableAsciiAndParseBack) {
  const std::string cases[] = {
      "",           "plain",       "say \"hi\"", "back\\slash\\", "ctl \x01\x1f\x7f\b\f\n\r\t end",
      "米沃游戏盒", "🎮 and ☃", "%s\u00e9",    std::string("nul\0inside", 10),
  };
  for (const std::string& s : cases) {
    std::string out;
    AppendJsonString(out, s);
    for (unsigned char c : out) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << out;
    const auto back = nlohmann::json::parse(out, nullptr, false);
    ASSERT_TRUE(back.is_string()) << out;
    EXPECT_EQ(back.get<std::string>(), s);
  }
  // Bytes that are no UTF-8 become the replacement character instead of breaking the reply.
  std::string out;
  AppendJsonString(out, "a\xff\xc3(b\xe6\x9c");
  EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), "a\uFFFD\uFFFD(b\uFFFD\uFFFD");
}

namespace {
class TTaggingManager : public TMvDatabaseManager {
 public:
  text::Json DownloadToJson(const TQuery& row) override {
    text::Json o = TMvDatabaseManager::DownloadToJson(row);
    o["tag"] = "subclass";
    return o;
  }
};
}  // namespace

TEST(DatabaseRecordText, ListUsesTheRowOperationOfASubclass) {
  TDataModule1 module(NewTempDir() + "/Data.db");
  ComPtr<TMvDatabaseManager> plain(new TMvDatabaseManager);
  ComPtr<TMvDatabaseManager> tagging(new TTaggingManager);
  plain->FConnection = tagging->FConnection = &module.Connection;
  ASSERT_EQ(UpdateItem(plain.Get(), R"({"type":"Download","id":1,"name":"n \"q\" 米"})")["result"], true);
  const Reply own = QueryTable(plain.Get(), "Download");
  const Reply sub = QueryTable(tagging.Get(), "Download");
  ASSERT_EQ(own["count"], 1);
  ASSERT_EQ(sub["count"], 1);
  Reply expected = own["array"][0];
  expected["tag"] = "subclass";
  EXPECT_EQ(sub["array"][0], expected);
  // The direct writer and the row operation agree on the record.
  Reply item = QueryItem(plain.Get(), "Download", 1);
  item.erase("result");
  EXPECT_EQ(own["array"][0], item);
}
