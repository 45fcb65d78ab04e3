#pragma once
// TMvDatabaseManager: the object behind IMvDatabaseManager. It keeps no state of its own beyond
// the borrowed connection; every operation makes and frees its own statement.
#include <cstdint>
#include <string>

#include "Connection.h"
#include "Tables.h"
#include "contracts/MvDatabaseApi.h"
#include "text/Json.h"

namespace mvgb::database {

class TMvDatabaseManager : public TInterfacedObject<IMvDatabaseManager> {
 public:
  /// The module's connection: borrowed, never owned or closed here. Null means not connected.
  TConnection* FConnection = nullptr;

  // IMvDatabaseManager
  int32_t QueryTable(BStr tableName, BStr* reply) override;
  int32_t QueryItem(BStr tableName, int32_t id, BStr* reply) override;
  int32_t GetMiscValue(BStr key, BStr* reply) override;
  int32_t UpdateItem(BStr item, BStr* reply) override;
  int32_t SetMiscValue(BStr key, BStr value, BStr* reply) override;
  int32_t DeleteItem(BStr item, BStr* reply) override;

  // The same six operations on UTF-8 text (what the interface slots wrap).
  std::string QueryTableText(const std::string& tableName);
  std::string QueryItemText(const std::string& tableName, int32_t id);
  std::string GetMiscValueText(const std::string& key);
  std::string UpdateItemText(const std::string& item);
  std::string SetMiscValueText(const std::string& key, const std::string& value);
  std::string DeleteItemText(const std::string& item);

  // Slots 0-4: the current row of a result as a record object (read form).
  virtual text::Json ExeGameToJson(const TQuery& row);
  virtual text::Json FlashGameToJson(const TQuery& row);
  virtual text::Json WebGameToJson(const TQuery& row);
  virtual text::Json DownloadToJson(const TQuery& row);
  virtual text::Json DownloadedToJson(const TQuery& row);
  // Slots 5-9: the list reply of a table.
  virtual std::string ListExeGame();
  virtual std::string ListFlashGame();
  virtual std::string ListWebGame();
  virtual std::string ListDownload();
  virtual std::string ListDownloaded();
  // Slots 10-14: the item reply for an id.
  virtual std::string GetExeGame(int32_t id);
  virtual std::string GetFlashGame(int32_t id);
  virtual std::string GetWebGame(int32_t id);
  virtual std::string GetDownload(int32_t id);
  virtual std::string GetDownloaded(int32_t id);
  // Slots 15-19: the replace reply for a record's JSON text.
  virtual std::string PutExeGame(const std::string& item);
  virtual std::string PutFlashGame(const std::string& item);
  virtual std::string PutWebGame(const std::string& item);
  virtual std::string PutDownload(const std::string& item);
  virtual std::string PutDownloaded(const std::string& item);

 protected:
  using TRowToJson = text::Json (TMvDatabaseManager::*)(const TQuery& row);

  bool Connected() const;
  std::string List(TTable table, TRowToJson toJson);
  std::string Get(TTable table, int32_t id, TRowToJson toJson);
  std::string Put(TTable table, const std::string& item, bool withArray);
  std::string DispatchList(TTable table);
  std::string DispatchGet(TTable table, int32_t id);
  std::string DispatchPut(TTable table, const std::string& item);
};

}  // namespace mvgb::database
