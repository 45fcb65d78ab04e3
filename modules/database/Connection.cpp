#include "Connection.h"

namespace mvgb::database {

namespace {
// Several processes (the box, page hosts through the broker, the tests) may share one file;
// a writer waits this long for another writer's lock instead of failing at once.
constexpr int kBusyTimeoutMs = 5000;

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
}  // namespace

TConnection::~TConnection() { Close(); }

bool TConnection::Open(const std::string& path) {
  Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    FError = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Durability: every commit is synced to the write-ahead log before the statement returns, so
  // a record survives the process being killed right after the call. A file that cannot switch
  // to WAL (a read-only folder, for instance) keeps its journal and still syncs fully.
  // Reading the schema proves the file is a database we can use: a file that is no database
  // gives no connection (and is left as it is).
  Exec(db, "PRAGMA journal_mode=WAL");
  if (!Exec(db, "PRAGMA synchronous=FULL") || !Exec(db, "SELECT count(*) FROM sqlite_master")) {
    FError = sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  FHandle = db;
  FError.clear();
  return true;
}

void TConnection::Close() {
  if (FHandle) {
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
  }
}

TQuery::TQuery(const TConnection& connection, const std::string& sql) : FDb(connection.Handle()) {
  if (!FDb) {
    FError = "database not connected";
    return;
  }
  if (sqlite3_prepare_v2(FDb, sql.c_str(), static_cast<int>(sql.size()), &FStatement, nullptr) != SQLITE_OK) {
    TakeError();
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
    return;
  }
  const int count = sqlite3_column_count(FStatement);
  for (int i = 0; i < count; ++i)
    if (const char* name = sqlite3_column_name(FStatement, i)) FColumns.emplace(name, i);
}

TQuery::~TQuery() { sqlite3_finalize(FStatement); }

void TQuery::TakeError() { FError = FDb ? sqlite3_errmsg(FDb) : "database not connected"; }

bool TQuery::BindText(int index, const std::string& value) {
  if (!FStatement) return false;
  if (sqlite3_bind_text(FStatement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    TakeError();
    return false;
  }
  return true;
}

bool TQuery::BindInt64(int index, int64_t value) {
  if (!FStatement) return false;
  if (sqlite3_bind_int64(FStatement, index, value) != SQLITE_OK) {
    TakeError();
    return false;
  }
  return true;
}

TQuery::TStep TQuery::Next() {
  if (!FStatement) return TStep::Error;
  const int rc = sqlite3_step(FStatement);
  if (rc == SQLITE_ROW) return TStep::Row;
  if (rc == SQLITE_DONE) return TStep::Done;
  TakeError();
  return TStep::Error;
}

bool TQuery::Execute() {
  FRowsAffected = 0;
  TStep step;
  while ((step = Next()) == TStep::Row) {
  }
  if (step == TStep::Error) return false;
  FRowsAffected = sqlite3_changes(FDb);
  return true;
}

int TQuery::ColumnIndex(const std::string& column) const {
  const auto it = FColumns.find(column);
  return it == FColumns.end() ? -1 : it->second;
}

std::string_view TQuery::TextAt(int index) const {
  if (index < 0 || !FStatement) return {};
  const auto* text = sqlite3_column_text(FStatement, index);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(FStatement, index))};
}

int64_t TQuery::LargeIntAt(int index) const {
  return (index < 0 || !FStatement) ? 0 : sqlite3_column_int64(FStatement, index);
}

std::string TQuery::AsString(const std::string& column) const { return std::string(TextAt(ColumnIndex(column))); }
int32_t TQuery::AsInteger(const std::string& column) const {
  return static_cast<int32_t>(LargeIntAt(ColumnIndex(column)));
}
int64_t TQuery::AsLargeInt(const std::string& column) const { return LargeIntAt(ColumnIndex(column)); }

}  // namespace mvgb::database
