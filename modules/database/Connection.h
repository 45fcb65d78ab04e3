#pragma once
// The module's thin layer over the SQLite C API: one connection, and statements that bind every
// value as a parameter and read result columns by name.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mvgb::database {

/// One database connection. Writes commit by themselves; the journal is a write-ahead log that
/// is synced on every commit, so a change is on disk when its statement has finished.
class TConnection {
 public:
  TConnection() = default;
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  /// Opens (creating when missing) the database file. False with ErrorMessage() on failure.
  bool Open(const std::string& path);
  void Close();
  bool Connected() const { return FHandle != nullptr; }
  sqlite3* Handle() const { return FHandle; }
  const std::string& ErrorMessage() const { return FError; }
 private:
  sqlite3* FHandle = nullptr;
  std::string FError;
};

/// One prepared statement. Every failure leaves a message in ErrorMessage().
class TQuery {
 public:
  TQuery(const TConnection& connection, const std::string& sql);
  ~TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  /// Whether the statement compiled.
  bool Prepared() const { return FStatement != nullptr; }
  // Parameters are numbered from 1 in statement order.
  bool BindText(int index, const std::string& value);
  bool BindInt64(int index, int64_t value);

  enum class TStep { Row, Done, Error };
  /// Advances to the next row (or runs a change to its end).
  TStep Next();
  /// Runs a change statement; false on failure.
  bool Execute();
  /// Rows changed by the last Execute.
  int RowsAffected() const { return FRowsAffected; }

  // Columns of the current row by name; a missing column reads as empty text or 0.
  std::string AsString(const std::string& column) const;
  int32_t AsInteger(const std::string& column) const;
  int64_t AsLargeInt(const std::string& column) const;
  /// The position of a column in the result, or -1.
  int ColumnIndex(const std::string& column) const;
  // Columns by position (-1 reads as empty text or 0). The text stays valid until the next step.
  std::string_view TextAt(int index) const;
  int64_t LargeIntAt(int index) const;

  const std::string& ErrorMessage() const { return FError; }
 private:
  void TakeError();

  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStatement = nullptr;
  std::unordered_map<std::string, int> FColumns;
  int FRowsAffected = 0;
  std::string FError;
};

}  // namespace mvgb::database
