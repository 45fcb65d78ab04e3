// The manager's replies, through the real library and its interface.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "DatabaseFixture.h"
#include "TestSupport.h"
#include "SymbolTable.h"

using namespace mvgb;
using namespace mvgb::test;

namespace {
// Each test gets a new TModuleCopy in its own temporary folder, so its Data.db starts with no
// records; SetUp stops the test if the library does not load or give a manager.
class DatabaseManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FModule.Load());
    FManager = FModule.Manager();
    ASSERT_TRUE(FManager);
  }
  IMvDatabaseManager* M() const { return FManager.Get(); }

  // FModule is declared before FManager, so the manager is released before the library copy is
  // unloaded.
  TModuleCopy FModule;
  ComPtr<IMvDatabaseManager> FManager;
};

// The reply for a table name outside the five record tables; its message text is compared exactly.
const Reply kUnsupportedTable = {{"result", false}, {"errCode", 301}, {"errMsg", "不支持的表名称"}};
// The bare failure reply, with neither code nor message.
const Reply kFalse = {{"result", false}};

// One full record of each table in write form, and the read form it comes back as.
struct RecordCase {
  const char* table;
  const char* written;
  const char* read;
};
// Written and read forms differ in two ways: the extra member is dropped, and lastStartTime comes
// back as laststartTime. Download sizes above 2^32 check that values are kept as 64-bit.
const RecordCase kRecords[] = {
    {"ExeGame",
     R"({"type":"ExeGame","id":11,"name":"仙剑","fullFileName":"/g/pal/pal.exe","parameters":"-w \"x y\"",
         "gameDirectory":"/g/pal","workDirectory":"/g/pal/bin","icon":"pal.ico","createTime":1371000000,
         "lastStartTime":123,"count":4,"extra":"ignored"})",
     R"({"type":"ExeGame","id":11,"name":"仙剑","fullFileName":"/g/pal/pal.exe","parameters":"-w \"x y\"",
         "gameDirectory":"/g/pal","workDirectory":"/g/pal/bin","icon":"pal.ico","createTime":1371000000,
         "laststartTime":123,"count":4})"},
    {"FlashGame",
     R"({"type":"FlashGame","id":12,"name":"f","url":"http://h/f.swf","icon":"f.png","createTime":5,
         "lastStartTime":6,"count":7})",
     R"({"type":"FlashGame","id":12,"name":"f","url":"http://h/f.swf","icon":"f.png","createTime":5,
         "laststartTime":6,"count":7})"},
    {"WebGame",
     R"({"type":"WebGame","id":13,"name":"w","url":"http://h/w","icon":"w.png","createTime":8,
         "lastStartTime":9,"count":10})",
     R"({"type":"WebGame","id":13,"name":"w","url":"http://h/w","icon":"w.png","createTime":8,
         "laststartTime":9,"count":10})"},
    {"Download",
     R"({"type":"Download","id":14,"name":"d","url":"http://h/d.zip","filePath":"/dl/","fileName":"d.zip",
         "fileSize":5000000000,"recvSize":4000000000,"createTime":11,"totalSeconds":12})",
     R"({"type":"Download","id":14,"name":"d","url":"http://h/d.zip","filePath":"/dl/","fileName":"d.zip",
         "fileSize":5000000000,"recvSize":4000000000,"createTime":11,"totalSeconds":12})"},
    {"Downloaded",
     R"({"type":"Downloaded","id":15,"name":"e","url":"http://h/e.zip","fullFileName":"/dl/e.zip",
         "fileSize":13,"createTime":14,"totalSeconds":15})",
     R"({"type":"Downloaded","id":15,"name":"e","url":"http://h/e.zip","fullFileName":"/dl/e.zip",
         "fileSize":13,"createTime":14,"totalSeconds":15})"},
};
}  // namespace

TEST(DatabaseLibrary, ExportsExactlyItsEntryPoint) {
  // Any other defined dynamic symbol in the library fails this test, so helpers must stay hidden.
  EXPECT_EQ(DefinedDynamicSymbols(ProgramDir() + "libMvDatabase.so"), std::set<std::string>{"GetDatabaseManager"});
}

TEST_F(DatabaseManager, EachTableStoresListsAndFindsItsRecord) {
  // All five tables share one database here; each gets exactly one record, so every table's list
  // must hold only its own.
  for (const RecordCase& c : kRecords) {
    SCOPED_TRACE(c.table);
    const Reply put = UpdateItem(M(), c.written);
    // Only the download replace reply carries an (empty) "array".
    const Reply expectedPut = std::string(c.table) == "Download" ? Reply{{"result", true}, {"array", Reply::array()}}
                                                                  : Reply{{"result", true}};
    EXPECT_EQ(put, expectedPut);

    // The expected QueryItem reply is the read form plus result:true; list entries carry no result
    // member.
    Reply item = Reply::parse(c.read);
    item["result"] = true;
    EXPECT_EQ(QueryItem(M(), c.table, item["id"].get<int32_t>()), item);

    const Reply list = QueryTable(M(), c.table);
    EXPECT_EQ(list, (Reply{{"result", true}, {"count", 1}, {"array", {Reply::parse(c.read)}}}));
  }
}

TEST_F(DatabaseManager, TableNamesMatchWithoutRegardToCase) {
  // The type is written in mixed case; listing, finding and deleting must all match it, while
  // replies show the canonical spelling.
  ASSERT_EQ(UpdateItem(M(), R"({"type":"dOwNlOaD","id":1,"name":"a"})")["result"], true);
  for (const char* name : {"Download", "download", "DOWNLOAD"}) {
    SCOPED_TRACE(name);
    const Reply list = QueryTable(M(), name);
    EXPECT_EQ(list["count"], 1);
    EXPECT_EQ(list["array"][0]["type"], "Download");  // the canonical name, not the caller's
    EXPECT_EQ(QueryItem(M(), name, 1)["name"], "a");
  }
  EXPECT_EQ(DeleteItem(M(), R"({"type":"DOWNLOAD","id":1})"), (Reply{{"result", true}}));
  EXPECT_EQ(QueryTable(M(), "download")["count"], 0);
}

TEST_F(DatabaseManager, FailureReplies) {
  struct Case {
    const char* what;
    Reply reply;
    Reply expected;
  };
  // Every call runs while the array is built, in order, before any comparison. Unknown tables give
  // the 301 reply to QueryTable, QueryItem and UpdateItem, but DeleteItem answers with the bare
  // failure.
  const Case cases[] = {
      {"QueryTable of no table", QueryTable(M(), "Games"), kUnsupportedTable},
      {"QueryTable of Misc", QueryTable(M(), "Misc"), kUnsupportedTable},
      {"QueryTable of empty name", QueryTable(M(), ""), kUnsupportedTable},
      {"QueryItem of no table", QueryItem(M(), "Games", 1), kUnsupportedTable},
      {"QueryItem not stored", QueryItem(M(), "ExeGame", 99), Reply{{"result", false}, {"errMsg", "not found"}}},
      {"UpdateItem of no table", UpdateItem(M(), R"({"type":"Games","id":1})"), kUnsupportedTable},
      {"UpdateItem without type", UpdateItem(M(), R"({"id":1})"), kUnsupportedTable},
      {"UpdateItem not JSON", UpdateItem(M(), "not json"), kFalse},
      {"UpdateItem JSON array", UpdateItem(M(), R"([{"type":"ExeGame"}])"), kFalse},
      {"UpdateItem empty", UpdateItem(M(), ""), kFalse},
      {"GetMiscValue never written", GetMiscValue(M(), "never"), kFalse},
      {"DeleteItem not stored", DeleteItem(M(), R"({"type":"ExeGame","id":99})"), kFalse},
      {"DeleteItem of no table", DeleteItem(M(), R"({"type":"Games","id":1})"), kFalse},
      {"DeleteItem of Misc", DeleteItem(M(), R"({"type":"Misc","id":1})"), kFalse},
      {"DeleteItem with SQL as type", DeleteItem(M(), R"({"type":"ExeGame; DROP TABLE Misc","id":1})"), kFalse},
      {"DeleteItem not JSON", DeleteItem(M(), "{"), kFalse},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply, c.expected) << c.what;
  // After all the failing calls, including a type holding DROP TABLE Misc, the Misc table still
  // holds version "1".
  EXPECT_EQ(GetMiscValue(M(), "version"), (Reply{{"result", true}, {"value", "1"}}));
}

// A new database has all five record tables, each listed with count 0 and an empty array.
TEST_F(DatabaseManager, EmptyTablesListEmpty) {
  for (const char* table : {"ExeGame", "FlashGame", "WebGame", "Download", "Downloaded"})
    EXPECT_EQ(QueryTable(M(), table), (Reply{{"result", true}, {"count", 0}, {"array", Reply::array()}})) << table;
}

// Readers take the list reply as text: member order, number forms and escapes are pinned here
// byte for byte (every non-ASCII character as a \u escape, astral ones as surrogate pairs, bytes
// that are no UTF-8 as \ufffd, 32-bit "count" cut from the stored value).
TEST_F(DatabaseManager, ListReplyTextIsExact) {
  // Rows are inserted with SQL, not UpdateItem, to store values the writer may not produce: the
  // smallest 64-bit id, control characters, bytes that are not UTF-8, and a NULL fileName, which
  // reads back as empty text.
  Sql(FModule.DbPath(),
      "INSERT INTO Download VALUES(-9223372036854775808, 'q\"b\\s/'||char(1,9,10,127), '米🎮é', "
      "CAST(X'61FFC328' AS TEXT), NULL, 5000000000, -1, 0, 42);"
      "INSERT INTO ExeGame VALUES(4294967301, 'e', '', '', '', '', '', 1, 2, 4294967297)");
  // Takes the raw reply text, bypassing ParseReply, so the exact bytes are compared.
  const auto listText = [&](const char* table) {
    BStrHolder name(BStrFromUtf8(table)), reply;
    EXPECT_EQ(M()->QueryTable(name.Get(), reply.Out()), 0);
    return reply.Utf8();
  };
  EXPECT_EQ(listText("Download"),
            R"({"array":[{"type":"Download","id":-9223372036854775808,"name":"q\"b\\s/\u0001\t\n\u007f",)"
            R"("url":"\u7c73\ud83c\udfae\u00e9","filePath":"a\ufffd\ufffd(","fileName":"","fileSize":5000000000,)"
            R"("recvSize":-1,"createTime":0,"totalSeconds":42}],"count":1,"result":true})");
  // ExeGame's count 4294967297 is 2^32 + 1, so cut to 32 bits it reads as 1, while the id
  // 4294967301 is listed whole. The member order here also differs from the read form in kRecords;
  // only raw text sees it.
  EXPECT_EQ(listText("ExeGame"),
            R"({"array":[{"type":"ExeGame","id":4294967301,"name":"e","fullFileName":"","gameDirectory":"",)"
            R"("workDirectory":"","parameters":"","icon":"","createTime":1,"laststartTime":2,"count":1}],)"
            R"("count":1,"result":true})");
  EXPECT_EQ(listText("WebGame"), R"({"array":[],"count":0,"result":true})");
}

TEST_F(DatabaseManager, MiscValues) {
  // Setting an existing key overwrites its value and keeps one row; the empty key and empty value
  // are stored like any other.
  EXPECT_EQ(GetMiscValue(M(), "k"), kFalse);
  EXPECT_EQ(SetMiscValue(M(), "k", "x"), (Reply{{"result", true}}));
  EXPECT_EQ(GetMiscValue(M(), "k"), (Reply{{"result", true}, {"value", "x"}}));
  EXPECT_EQ(SetMiscValue(M(), "k", "y"), (Reply{{"result", true}}));
  EXPECT_EQ(GetMiscValue(M(), "k"), (Reply{{"result", true}, {"value", "y"}}));
  EXPECT_EQ(SetMiscValue(M(), "", ""), (Reply{{"result", true}}));
  EXPECT_EQ(GetMiscValue(M(), ""), (Reply{{"result", true}, {"value", ""}}));
  EXPECT_EQ(Sql(FModule.DbPath(), "SELECT count(*) FROM Misc WHERE key='k'")[0][0], "1");
}

TEST_F(DatabaseManager, PartialRecordReplacesTheWholeRow) {
  ASSERT_EQ(UpdateItem(M(), kRecords[0].written)["result"], true);
  // UpdateItem replaces the whole row: members missing from the second write come back as empty
  // text or 0, not as the first write's values.
  EXPECT_EQ(UpdateItem(M(), R"({"type":"ExeGame","id":11,"name":"only"})"), (Reply{{"result", true}}));
  const Reply expected = {{"result", true},   {"type", "ExeGame"},     {"id", 11},
                          {"name", "only"},   {"fullFileName", ""},    {"parameters", ""},
                          {"gameDirectory", ""}, {"workDirectory", ""}, {"icon", ""},
                          {"createTime", 0},  {"laststartTime", 0},    {"count", 0}};
  EXPECT_EQ(QueryItem(M(), "ExeGame", 11), expected);
  EXPECT_EQ(QueryTable(M(), "ExeGame")["count"], 1);
}

TEST_F(DatabaseManager, ReplaceByIdKeepsOneRowAndLeavesOthers) {
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Download","id":1,"name":"one"})")["result"], true);
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Download","id":2,"name":"two"})")["result"], true);
  // Writing id 1 again replaces its row, so the list holds two records; the map keyed by id makes
  // the check independent of list order.
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Download","id":1,"name":"one again","recvSize":10})")["result"], true);
  const Reply list = QueryTable(M(), "Download");
  ASSERT_EQ(list["count"], 2);
  std::map<int, std::string> names;
  for (const auto& r : list["array"]) names[r["id"].get<int>()] = r["name"].get<std::string>();
  EXPECT_EQ(names, (std::map<int, std::string>{{1, "one again"}, {2, "two"}}));
  // The same id in another table is another record.
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Downloaded","id":1,"name":"done"})")["result"], true);
  EXPECT_EQ(QueryItem(M(), "Download", 1)["name"], "one again");
}

TEST_F(DatabaseManager, LastStartTimeIsWrittenAndReadUnderTwoNames) {
  // The writer takes lastStartTime and the reader gives laststartTime, so writing the read record
  // back stores 0 for that member.
  ASSERT_EQ(UpdateItem(M(), R"({"type":"WebGame","id":3,"lastStartTime":123})")["result"], true);
  Reply item = QueryItem(M(), "WebGame", 3);
  EXPECT_EQ(item["laststartTime"], 123);
  EXPECT_FALSE(item.contains("lastStartTime"));
  // Written back unchanged, the read form's member is not the one the writer takes.
  item.erase("result");
  ASSERT_EQ(UpdateItem(M(), item.dump())["result"], true);
  EXPECT_EQ(QueryItem(M(), "WebGame", 3)["laststartTime"], 0);
}

TEST_F(DatabaseManager, MemberValuesOfOtherTypes) {
  // Numbers given as text count, other non-numbers are 0; text columns take a number's text.
  ASSERT_EQ(UpdateItem(M(),
                       R"({"type":"Download","id":"21","name":42,"url":null,"fileSize":"77","recvSize":"x",
                           "createTime":1.9,"totalSeconds":1e300})")["result"],
            true);
  // Traced: id "21" becomes 21, name 42 becomes "42", a null url becomes "", "x" gives 0, 1.9 is
  // cut to 1 and 1e300 is held at INT64_MAX.
  const Reply item = QueryItem(M(), "Download", 21);
  EXPECT_EQ(item["name"], "42");
  EXPECT_EQ(item["url"], "");
  EXPECT_EQ(item["fileSize"], 77);
  EXPECT_EQ(item["recvSize"], 0);
  EXPECT_EQ(item["createTime"], 1);
  EXPECT_EQ(item["totalSeconds"], INT64_MAX);
  // The text id "21" also selects the record for deletion.
  EXPECT_EQ(DeleteItem(M(), R"({"type":"Download","id":"21"})"), (Reply{{"result", true}}));
}

TEST_F(DatabaseManager, TextRoundTripsExactly) {
  const std::string texts[] = {
      R"(say "hi")",
      R"(C:\Games\"quoted"\)",
      "米沃游戏盒 — 仙剑奇侠传",
      "\"); DROP TABLE Download; --",
      "' OR '1'='1",
      "x\",\"y\",0,0,0,0)--",
      "line\nbreak\ttab",
      "emoji 🎮 outside the basic plane",
      "%s %d %%",
  };
  // Ids run from 101 to 109, one per text; each text goes into three columns and into Misc as both
  // key and value.
  int id = 100;
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    Reply record = {{"type", "Downloaded"}, {"id", ++id}, {"name", t}, {"url", t}, {"fullFileName", t}};
    ASSERT_EQ(UpdateItem(M(), record.dump())["result"], true);
    const Reply item = QueryItem(M(), "Downloaded", id);
    EXPECT_EQ(item["name"], t);
    EXPECT_EQ(item["url"], t);
    EXPECT_EQ(item["fullFileName"], t);
    ASSERT_EQ(SetMiscValue(M(), t, t)["result"], true);
    EXPECT_EQ(GetMiscValue(M(), t), (Reply{{"result", true}, {"value", t}}));
  }
  // Nine rows show that no text added or removed a row, and the Download query still succeeding
  // shows that no SQL-like text dropped a table.
  EXPECT_EQ(QueryTable(M(), "Downloaded")["count"], static_cast<int>(std::size(texts)));
  EXPECT_EQ(QueryTable(M(), "Download")["result"], true);
}

TEST_F(DatabaseManager, EngineFailuresCarryTheirMessage) {
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Download","id":1})")["result"], true);
  // Tables are dropped through a separate connection behind the manager's back, so its statements
  // fail inside the engine.
  Sql(FModule.DbPath(), "DROP TABLE Download; DROP TABLE Misc");
  EXPECT_EQ(QueryTable(M(), "Download"), (Reply{{"result", false}, {"errMsg", "no such table: Download"}}));
  EXPECT_EQ(QueryItem(M(), "Download", 1), (Reply{{"result", false}, {"errMsg", "no such table: Download"}}));
  // The engine message is passed through by the queries and by UpdateItem, whose failure still
  // carries an empty array; DeleteItem and the Misc calls give the bare failure.
  EXPECT_EQ(UpdateItem(M(), R"({"type":"Download","id":1})"),
            (Reply{{"result", false}, {"errMsg", "no such table: Download"}, {"array", Reply::array()}}));
  EXPECT_EQ(DeleteItem(M(), R"({"type":"Download","id":1})"), kFalse);
  EXPECT_EQ(GetMiscValue(M(), "version"), kFalse);
  EXPECT_EQ(SetMiscValue(M(), "k", "v"), kFalse);
  // The other tables still serve.
  EXPECT_EQ(QueryTable(M(), "ExeGame")["result"], true);
}

TEST_F(DatabaseManager, ManagersShareTheConnectionAndOutliveEachOther) {
  // A second manager from the same library copy sees the same data, and after it is released the
  // first still reads its write.
  auto second = FModule.Manager();
  ASSERT_TRUE(second);
  ASSERT_EQ(UpdateItem(second.Get(), R"({"type":"FlashGame","id":5,"name":"shared"})")["result"], true);
  second.Reset();
  EXPECT_EQ(QueryItem(M(), "FlashGame", 5)["name"], "shared");
  // A null out pointer is refused, not written through.
  BStrHolder table(BStrFromUtf8("ExeGame"));
  EXPECT_NE(M()->QueryTable(table.Get(), nullptr), 0);
}

TEST_F(DatabaseManager, RecordIdsThatHoldNoWholeNumberAreRefusedAndStoreNothing) {
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Download","id":0,"name":"zero"})")["result"], true);
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Download","id":9,"name":"nine"})")["result"], true);
  const std::string before = DumpDatabase(FModule.DbPath());
  // A refused write carries this message and an empty array, while DeleteItem refuses with the
  // bare failure.
  const Reply refused = {{"result", false}, {"errMsg", "\"id\" is not a 64-bit integer"}, {"array", Reply::array()}};
  // 9223372036854775808 is one past INT64_MAX; the others are out of range, fractional, not
  // numbers, or text with trailing characters. Every refusal must leave the dump unchanged.
  for (const char* id : {R"("9 OR 1=1")", "9223372036854775808", "-1e300", "1e300", "1.5", "true", "null",
                         R"("12abc")", R"("")", "[9]", R"({"id":9})"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(UpdateItem(M(), std::string(R"({"type":"Download","name":"bad","id":)") + id + "}"), refused);
    EXPECT_EQ(DeleteItem(M(), std::string(R"({"type":"Download","id":)") + id + "}"), kFalse);
  }
  EXPECT_EQ(DumpDatabase(FModule.DbPath()), before);

  // Whole numbers in the 64-bit range, also as decimal text, are ids.
  for (const char* id : {R"("12")", "-7", "5.0", "9223372036854775807", R"("-9223372036854775808")"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(UpdateItem(M(), std::string(R"({"type":"Downloaded","name":"good","id":)") + id + "}"),
              (Reply{{"result", true}}));
  }
  // group_concat over the ordered ids shows each one was stored as its exact 64-bit value.
  EXPECT_EQ(Sql(FModule.DbPath(), "SELECT group_concat(id, ' ') FROM (SELECT id FROM Downloaded ORDER BY id)")[0][0],
            "-9223372036854775808 -7 5 12 9223372036854775807");
  // Listed and found under the same ids, none cut to 32 bits (two ids equal in their low 32 bits
  // must not read as one: deleting the one listed would remove the other).
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Downloaded","name":"wide","id":4294967301})")["result"], true);
  const Reply list = QueryTable(M(), "Downloaded");
  std::vector<int64_t> listed;
  for (const auto& item : list["array"]) listed.push_back(item["id"].get<int64_t>());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<int64_t>{INT64_MIN, -7, 5, 12, 4294967301, INT64_MAX}));
  // 4294967301 is 2^32 + 5, so its low 32 bits equal 5; deleting id 5 must leave the wide record
  // in place.
  EXPECT_EQ(DeleteItem(M(), R"({"type":"Downloaded","id":5})"), (Reply{{"result", true}}));
  EXPECT_EQ(Sql(FModule.DbPath(), "SELECT name FROM Downloaded WHERE id = 4294967301")[0][0], "wide");
  EXPECT_EQ(DeleteItem(M(), R"({"type":"Downloaded","id":"12"})"), (Reply{{"result", true}}));
  EXPECT_EQ(DeleteItem(M(), R"({"type":"Downloaded","id":9223372036854775807})"), (Reply{{"result", true}}));
  // Id 0 is a valid id stored at the start and untouched by the refused writes.
  EXPECT_EQ(QueryItem(M(), "Download", 0)["name"], "zero");
}

TEST_F(DatabaseManager, JsonNestedTooDeepIsRefusedAndStoreNothing) {
  ASSERT_EQ(UpdateItem(M(), R"({"type":"Download","id":5,"name":"kept"})")["result"], true);
  const std::string before = DumpDatabase(FModule.DbPath());
  // nested(n) is n opening brackets followed by n closing ones, an array n levels deep.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string objects;
  // objects nests 100000 objects through members rather than arrays.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  // The record object is one level: a member 255 deep makes 256, the limit. The deep member
  // comes first: the members after it make the object's member list grow.
  for (const std::string& record : {
           R"({"deep":)" + nested(100000) + R"(,"type":"Download","id":5,"name":"lost"})",
           R"({"deep":)" + nested(256) + R"(,"type":"Download","id":5,"name":"lost"})",
           R"({"deep":)" + objects + R"(,"type":"Download","id":5,"name":"lost"})",
           nested(300000),
       }) {
    SCOPED_TRACE(record.substr(0, 60));
    // Each record is too deep, and nested(300000) is not even an object; both calls refuse it, so
    // record 5 keeps the name "kept".
    EXPECT_EQ(UpdateItem(M(), record), kFalse);
    EXPECT_EQ(DeleteItem(M(), record), kFalse);
  }
  EXPECT_EQ(DumpDatabase(FModule.DbPath()), before);
  // With a 255-deep member the depth is exactly 256, which is accepted and replaces record 5.
  EXPECT_EQ(UpdateItem(M(), R"({"deep":)" + nested(255) + R"(,"type":"Download","id":5,"name":"at the limit"})"),
            (Reply{{"result", true}, {"array", Reply::array()}}));
  EXPECT_EQ(QueryItem(M(), "Download", 5)["name"], "at the limit");
}
