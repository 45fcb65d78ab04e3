#pragma once
// TDataModule1: the storage side of the module, one per loaded library. It owns the connection
// to "Data.db" beside the library file, creates the tables and keeps the schema version.
#include <cstdint>
#include <string>

#include "Connection.h"
#include "contracts/MvDatabaseApi.h"

namespace mvgb::database {

class TDataModule1 {
 public:
  /// The schema version this build writes and serves.
  static constexpr int32_t kCurrentVersion = 1;

  /// Opens the database at `path` (DataModuleCreate).
  explicit TDataModule1(const std::string& path);

  TConnection Connection;

  void DataModuleCreate(const std::string& path);
  /// Runs the six CREATE statements in order; the first failure ends the sequence silently.
  void CreateTables();
  /// The schema version, read once and cached; 0 while nothing usable has been read.
  int32_t GetVersion();
  /// Stores the current schema version.
  void SetVersion();
  /// A manager for the stored version bound to Connection (one reference, for the caller), or
  /// null when the connection is not open or the version is not served.
  IMvDatabaseManager* NewManager();

 private:
  int32_t FVersion = 0;
};

}  // namespace mvgb::database
