#pragma once
// Helpers for the database module's tests: a private copy of the library that can be loaded and
// unloaded, calls through IMvDatabaseManager, and a direct look at the database file.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/MvDatabaseApi.h"

namespace mvgb::test {

/// libMvDatabase.so copied into a folder of its own and loaded from there ("Data.db" lies beside
/// it). Unloaded (dlclose) by Unload() or the destructor.
class TModuleCopy {
 public:
  /// Copies the library into `folder` (a new private folder when empty).
  explicit TModuleCopy(std::string folder = {});
  ~TModuleCopy();
  TModuleCopy(const TModuleCopy&) = delete;
  TModuleCopy& operator=(const TModuleCopy&) = delete;

  bool Load();
  void Unload();
  /// The manager GetDatabaseManager hands out, or null.
  ComPtr<IMvDatabaseManager> Manager() const;
  const std::string& Folder() const { return FFolder; }
  std::string DbPath() const { return FFolder + "Data.db"; }

 private:
  std::string FFolder;
  void* FHandle = nullptr;
};

/// The manager's replies parsed (unordered, so comparisons ignore member order). Every reply
/// must be one JSON object written in printable ASCII; the helpers fail the test otherwise.
using Reply = nlohmann::json;
Reply QueryTable(IMvDatabaseManager* m, const std::string& table);
Reply QueryItem(IMvDatabaseManager* m, const std::string& table, int32_t id);
Reply GetMiscValue(IMvDatabaseManager* m, const std::string& key);
Reply SetMiscValue(IMvDatabaseManager* m, const std::string& key, const std::string& value);
Reply UpdateItem(IMvDatabaseManager* m, const std::string& item);
Reply DeleteItem(IMvDatabaseManager* m, const std::string& item);
/// Parses a reply text and checks its form.
Reply ParseReply(const std::string& text);

/// Runs SQL on a database file with its own connection; the rows come back as text, one
/// vector per row ("NULL" for null). Throws on failure.
std::vector<std::vector<std::string>> Sql(const std::string& dbPath, const std::string& sql);
/// Every table's schema and rows as one text, to see whether anything changed.
std::string DumpDatabase(const std::string& dbPath);

}  // namespace mvgb::test
