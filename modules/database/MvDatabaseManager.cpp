#include "MvDatabaseManager.h"

#include <atomic>
#include <exception>
#include <optional>
#include <string_view>
#include <typeinfo>

#include "RecordText.h"
#include "module/ModuleApi.h"

namespace mvgb::database {

using module::NewReply;
using module::SetError;
using module::WriteReply;
using text::Json;

namespace {
// Runs one operation for an interface slot: the reply text becomes a new BStr, and nothing the
// operation throws reaches the host.
template <class F>
int32_t Answer(BStr* reply, F&& operation) {
  if (!reply) return E_POINTER_;
  std::string text;
  try {
    text = operation();
  } catch (const std::exception& e) {
    Json r = NewReply();
    r["errMsg"] = e.what();
    text = WriteReply(r);
  } catch (...) {
    text = WriteReply(NewReply());
  }
  *reply = BStrFromUtf8(text);
  return S_OK_;
}

std::string NotConnectedReply() {
  Json r = NewReply();
  SetError(r, module::ERR_DB_NOT_CONNECTED);
  return WriteReply(r);
}

// The length of each table's last list reply. A list is sized from it up front: a long reply
// that grows by doubling leaves behind freed blocks larger than the reply itself, enough for
// the allocator to hand the memory back to the system after each call, and every list then
// pays again for the system to supply fresh pages (most of its time for a long list).
std::atomic<size_t> LastListLength[5];

std::string UnsupportedTableReply() {
  Json r = NewReply();
  SetError(r, module::ERR_UNSUPPORTED_TABLE);
  return WriteReply(r);
}

}  // namespace

bool TMvDatabaseManager::Connected() const { return FConnection && FConnection->Connected(); }

// ---- interface slots ----

int32_t TMvDatabaseManager::QueryTable(BStr tableName, BStr* reply) {
  return Answer(reply, [&] { return QueryTableText(BStrToUtf8(tableName)); });
}
int32_t TMvDatabaseManager::QueryItem(BStr tableName, int32_t id, BStr* reply) {
  return Answer(reply, [&] { return QueryItemText(BStrToUtf8(tableName), id); });
}
int32_t TMvDatabaseManager::GetMiscValue(BStr key, BStr* reply) {
  return Answer(reply, [&] { return GetMiscValueText(BStrToUtf8(key)); });
}
int32_t TMvDatabaseManager::UpdateItem(BStr item, BStr* reply) {
  return Answer(reply, [&] { return UpdateItemText(BStrToUtf8(item)); });
}
int32_t TMvDatabaseManager::SetMiscValue(BStr key, BStr value, BStr* reply) {
  return Answer(reply, [&] { return SetMiscValueText(BStrToUtf8(key), BStrToUtf8(value)); });
}
int32_t TMvDatabaseManager::DeleteItem(BStr item, BStr* reply) {
  return Answer(reply, [&] { return DeleteItemText(BStrToUtf8(item)); });
}

// ---- the six operations ----

std::string TMvDatabaseManager::QueryTableText(const std::string& tableName) {
  if (!Connected()) return NotConnectedReply();
  const auto table = MatchTable(tableName);
  if (!table) return UnsupportedTableReply();
  return DispatchList(*table);
}

std::string TMvDatabaseManager::QueryItemText(const std::string& tableName, int32_t id) {
  if (!Connected()) return NotConnectedReply();
  const auto table = MatchTable(tableName);
  if (!table) return UnsupportedTableReply();
  return DispatchGet(*table, id);
}

std::string TMvDatabaseManager::GetMiscValueText(const std::string& key) {
  if (!Connected()) return NotConnectedReply();
  Json r = NewReply();
  // Failures are swallowed: no row and a failing statement give the same reply.
  TQuery query(*FConnection, "SELECT * FROM Misc WHERE key=?");
  if (query.BindText(1, key) && query.Next() == TQuery::TStep::Row) {
    r["value"] = query.AsString("value");
    r["result"] = true;
  }
  return WriteReply(r);
}

std::string TMvDatabaseManager::SetMiscValueText(const std::string& key, const std::string& value) {
  if (!Connected()) return NotConnectedReply();
  Json r = NewReply();
  TQuery query(*FConnection, "REPLACE INTO Misc VALUES(?, ?)");
  if (query.BindText(1, key) && query.BindText(2, value) && query.Execute()) r["result"] = query.RowsAffected() > 0;
  return WriteReply(r);
}

std::string TMvDatabaseManager::UpdateItemText(const std::string& item) {
  if (!Connected()) return NotConnectedReply();
  const auto parsed = text::ParseJson(item);
  if (!parsed || !parsed->is_object()) return WriteReply(NewReply());
  const auto table = MatchTable(MemberText(*parsed, "type"));
  if (!table) return UnsupportedTableReply();
  return DispatchPut(*table, item);
}

std::string TMvDatabaseManager::DeleteItemText(const std::string& item) {
  if (!Connected()) return NotConnectedReply();
  Json r = NewReply();
  const auto parsed = text::ParseJson(item);
  if (!parsed || !parsed->is_object()) return WriteReply(r);
  // The table name in the statement comes only from the fixed list: any other "type" gets the
  // reply a failing statement gives.
  const auto table = MatchTable(MemberText(*parsed, "type"));
  const std::optional<int64_t> id = MemberId(*parsed);
  if (!table || !id) return WriteReply(r);
  TQuery query(*FConnection, std::string("DELETE FROM ") + TableName(*table) + " WHERE id=?");
  if (query.BindInt64(1, *id) && query.Execute()) r["result"] = query.RowsAffected() > 0;
  return WriteReply(r);
}

// ---- families: row to record, list, item, replace ----

Json TMvDatabaseManager::ExeGameToJson(const TQuery& row) { return RecordToJson(TTable::ExeGame, row); }
Json TMvDatabaseManager::FlashGameToJson(const TQuery& row) { return RecordToJson(TTable::FlashGame, row); }
Json TMvDatabaseManager::WebGameToJson(const TQuery& row) { return RecordToJson(TTable::WebGame, row); }
Json TMvDatabaseManager::DownloadToJson(const TQuery& row) { return RecordToJson(TTable::Download, row); }
Json TMvDatabaseManager::DownloadedToJson(const TQuery& row) { return RecordToJson(TTable::Downloaded, row); }

std::string TMvDatabaseManager::ListExeGame() { return List(TTable::ExeGame, &TMvDatabaseManager::ExeGameToJson); }
std::string TMvDatabaseManager::ListFlashGame() {
  return List(TTable::FlashGame, &TMvDatabaseManager::FlashGameToJson);
}
std::string TMvDatabaseManager::ListWebGame() { return List(TTable::WebGame, &TMvDatabaseManager::WebGameToJson); }
std::string TMvDatabaseManager::ListDownload() {
  return List(TTable::Download, &TMvDatabaseManager::DownloadToJson);
}
std::string TMvDatabaseManager::ListDownloaded() {
  return List(TTable::Downloaded, &TMvDatabaseManager::DownloadedToJson);
}

std::string TMvDatabaseManager::GetExeGame(int32_t id) {
  return Get(TTable::ExeGame, id, &TMvDatabaseManager::ExeGameToJson);
}
std::string TMvDatabaseManager::GetFlashGame(int32_t id) {
  return Get(TTable::FlashGame, id, &TMvDatabaseManager::FlashGameToJson);
}
std::string TMvDatabaseManager::GetWebGame(int32_t id) {
  return Get(TTable::WebGame, id, &TMvDatabaseManager::WebGameToJson);
}
std::string TMvDatabaseManager::GetDownload(int32_t id) {
  return Get(TTable::Download, id, &TMvDatabaseManager::DownloadToJson);
}
std::string TMvDatabaseManager::GetDownloaded(int32_t id) {
  return Get(TTable::Downloaded, id, &TMvDatabaseManager::DownloadedToJson);
}

std::string TMvDatabaseManager::PutExeGame(const std::string& item) { return Put(TTable::ExeGame, item, false); }
std::string TMvDatabaseManager::PutFlashGame(const std::string& item) { return Put(TTable::FlashGame, item, false); }
std::string TMvDatabaseManager::PutWebGame(const std::string& item) { return Put(TTable::WebGame, item, false); }
// The download replace reply also carries an empty "array", which its callers expect.
std::string TMvDatabaseManager::PutDownload(const std::string& item) { return Put(TTable::Download, item, true); }
std::string TMvDatabaseManager::PutDownloaded(const std::string& item) {
  return Put(TTable::Downloaded, item, false);
}

std::string TMvDatabaseManager::DispatchList(TTable table) {
  switch (table) {
    case TTable::ExeGame: return ListExeGame();
    case TTable::FlashGame: return ListFlashGame();
    case TTable::WebGame: return ListWebGame();
    case TTable::Download: return ListDownload();
    case TTable::Downloaded: return ListDownloaded();
  }
  return UnsupportedTableReply();
}

std::string TMvDatabaseManager::DispatchGet(TTable table, int32_t id) {
  switch (table) {
    case TTable::ExeGame: return GetExeGame(id);
    case TTable::FlashGame: return GetFlashGame(id);
    case TTable::WebGame: return GetWebGame(id);
    case TTable::Download: return GetDownload(id);
    case TTable::Downloaded: return GetDownloaded(id);
  }
  return UnsupportedTableReply();
}

std::string TMvDatabaseManager::DispatchPut(TTable table, const std::string& item) {
  switch (table) {
    case TTable::ExeGame: return PutExeGame(item);
    case TTable::FlashGame: return PutFlashGame(item);
    case TTable::WebGame: return PutWebGame(item);
    case TTable::Download: return PutDownload(item);
    case TTable::Downloaded: return PutDownloaded(item);
  }
  return UnsupportedTableReply();
}

std::string TMvDatabaseManager::List(TTable table, TRowToJson toJson) {
  Json r = NewReply();
  if (!FConnection) {
    r["errMsg"] = "database not connected";
    return WriteReply(r);
  }
  TQuery query(*FConnection, std::string("SELECT * FROM ") + TableName(table));
  // The statement has opened once it compiled and its first step ran.
  TQuery::TStep step = query.Next();
  if (step == TQuery::TStep::Error) {
    r["errMsg"] = query.ErrorMessage();
    return WriteReply(r);
  }
  // Each record is written out as soon as it is read, rather than gathered into one large
  // object first. This class's own rows go straight from the columns to text (a list of ten
  // thousand downloads stays quick); a subclass's row operation is honoured as it is.
  const bool ownRows = typeid(*this) == typeid(TMvDatabaseManager);
  const TRecordTextWriter writer(table, query);
  std::atomic<size_t>& lastLength = LastListLength[static_cast<int>(table)];
  std::string reply;
  const size_t expected = lastLength.load(std::memory_order_relaxed);
  reply.reserve(expected + expected / 16);
  reply += "{\"array\":[";
  int count = 0;
  for (; step == TQuery::TStep::Row; step = query.Next()) {
    if (count++) reply += ',';
    if (ownRows)
      writer.Append(query, reply);
    else
      reply += WriteReply((this->*toJson)(query));
  }
  reply += ']';
  if (step == TQuery::TStep::Error) {
    // Rows read before the failure stay in the reply.
    reply += ",\"errMsg\":" + WriteReply(Json(query.ErrorMessage())) + ",\"result\":false}";
    return reply;
  }
  reply += ",\"count\":" + std::to_string(count) + ",\"result\":true}";
  lastLength.store(reply.size(), std::memory_order_relaxed);
  return reply;
}

std::string TMvDatabaseManager::Get(TTable table, int32_t id, TRowToJson toJson) {
  Json r = NewReply();
  if (!FConnection) {
    r["errMsg"] = "database not connected";
    return WriteReply(r);
  }
  TQuery query(*FConnection, std::string("SELECT * FROM ") + TableName(table) + " WHERE id=?");
  if (!query.BindInt64(1, id)) {
    r["errMsg"] = query.ErrorMessage();
    return WriteReply(r);
  }
  switch (query.Next()) {
    case TQuery::TStep::Error: r["errMsg"] = query.ErrorMessage(); break;
    case TQuery::TStep::Done: r["errMsg"] = "not found"; break;
    case TQuery::TStep::Row: {
      const Json record = (this->*toJson)(query);
      for (auto it = record.begin(); it != record.end(); ++it) r[it.key()] = it.value();
      r["result"] = true;
      break;
    }
  }
  return WriteReply(r);
}

std::string TMvDatabaseManager::Put(TTable table, const std::string& item, bool withArray) {
  Json r = NewReply();
  if (withArray) r["array"] = Json::array();
  const auto parsed = text::ParseJson(item);
  if (!parsed || !parsed->is_object()) {
    r["errMsg"] = "record is not a JSON object";
    return WriteReply(r);
  }
  const std::optional<int64_t> id = MemberId(*parsed);
  if (!id) {
    r["errMsg"] = "\"id\" is not a 64-bit integer";
    return WriteReply(r);
  }
  if (!FConnection) {
    r["errMsg"] = "database not connected";
    return WriteReply(r);
  }
  const auto columns = ColumnsOf(table);
  std::string sql = std::string("REPLACE INTO ") + TableName(table) + " VALUES(";
  for (size_t i = 0; i < columns.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  // Every value is a bound parameter: stored text equals the text given, quotes included.
  TQuery query(*FConnection, sql);
  bool bound = query.Prepared();
  for (size_t i = 0; bound && i < columns.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    if (columns[i].text)
      bound = query.BindText(index, MemberText(*parsed, columns[i].name));
    else
      bound = query.BindInt64(index, std::string_view(columns[i].name) == "id" ? *id
                                                                               : MemberInt64(*parsed, columns[i].name));
  }
  if (!bound || !query.Execute()) {
    r["errMsg"] = query.ErrorMessage();
    return WriteReply(r);
  }
  r["result"] = query.RowsAffected() > 0;
  return WriteReply(r);
}

}  // namespace mvgb::database
