// Managers without an open connection, made directly from the module's classes.
#include <gtest/gtest.h>

#include "DataModule.h"
#include "DatabaseFactory.h"
#include "DatabaseFixture.h"
#include "TestSupport.h"

using namespace mvgb;
using namespace mvgb::database;
using namespace mvgb::test;

namespace {
void ExpectNotConnectedEverywhere(IMvDatabaseManager* m) {
  const Reply expected = {{"result", false}, {"errCode", 302}, {"errMsg", "数据库未连接"}};
  EXPECT_EQ(QueryTable(m, "ExeGame"), expected);
  EXPECT_EQ(QueryTable(m, "Games"), expected);  // the connection is checked before the name
  EXPECT_EQ(QueryItem(m, "Download", 1), expected);
  EXPECT_EQ(GetMiscValue(m, "version"), expected);
  EXPECT_EQ(UpdateItem(m, R"({"type":"Download","id":1})"), expected);
  EXPECT_EQ(UpdateItem(m, "not json"), expected);
  EXPECT_EQ(SetMiscValue(m, "k", "v"), expected);
  EXPECT_EQ(DeleteItem(m, R"({"type":"Download","id":1})"), expected);
}
}  // namespace

TEST(DatabaseNotConnected, AllSixOperationsAnswer302) {
  ComPtr<TMvDatabaseManager> unbound(TDatabaseFactory::GetManager(1));
  ASSERT_TRUE(unbound);
  ExpectNotConnectedEverywhere(unbound.Get());

  // Bound to a connection that was open once and is closed now.
  const std::string db = NewTempDir() + "/Data.db";
  TDataModule1 module(db);
  ASSERT_TRUE(module.Connection.Connected());
  ComPtr<IMvDatabaseManager> bound = ComPtr<IMvDatabaseManager>::Attach(module.NewManager());
  ASSERT_TRUE(bound);
  EXPECT_EQ(QueryTable(bound.Get(), "ExeGame")["result"], true);
  module.Connection.Close();
  ExpectNotConnectedEverywhere(bound.Get());
  EXPECT_FALSE(module.NewManager());
}

TEST(DatabaseNotConnected, FactoryServesVersionsZeroAndOneOnly) {
  for (int32_t version : {0, 1}) {
    ComPtr<TMvDatabaseManager> m(TDatabaseFactory::GetManager(version));
    EXPECT_TRUE(m) << version;
  }
  for (int32_t version : {-1, 2, 3, INT32_MAX, INT32_MIN}) EXPECT_EQ(TDatabaseFactory::GetManager(version), nullptr);
}

TEST(DatabaseNotConnected, UnopenableFileGivesNoManager) {
  // A folder that does not exist: the file can be neither opened nor created.
  TDataModule1 module(NewTempDir() + "/missing/Data.db");
  EXPECT_FALSE(module.Connection.Connected());
  EXPECT_EQ(module.NewManager(), nullptr);
}
