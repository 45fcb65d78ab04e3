/*
 * Gives the database tests a private, reloadable copy of libMvDatabase.so, wrappers that call
 * IMvDatabaseManager methods and parse each reply, and direct SQLite access to Data.db. Each
 * wrapper turns its arguments into BStr values and calls the method through Take, which checks the
 * status and output before ParseReply checks the text form. Failures are recorded as gtest
 * expectations rather than thrown. Sql opens its own connection for every call, independent of the
 * module's, and DumpDatabase is built on Sql.
 */
#include "DatabaseFixture.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace mvgb::test {

// The folder always ends with '/', so the file names appended below form paths; a library copy
// already there is overwritten.
TModuleCopy::TModuleCopy(std::string folder) : FFolder(folder.empty() ? NewTempDir("db") : std::move(folder)) {
  if (FFolder.back() != '/') FFolder += '/';
  fs::copy_file(ProgramDir() + "libMvDatabase.so", FFolder + "libMvDatabase.so",
                fs::copy_options::overwrite_existing);
}

TModuleCopy::~TModuleCopy() { Unload(); }

bool TModuleCopy::Load() {
  // Unloading first keeps a repeated Load from holding two handles; RTLD_NOW makes unresolved
  // symbols fail here rather than at first use.
  Unload();
  FHandle = dlopen((FFolder + "libMvDatabase.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return FHandle != nullptr;
}

void TModuleCopy::Unload() {
  if (FHandle) dlclose(FHandle);
  FHandle = nullptr;
}

ComPtr<IMvDatabaseManager> TModuleCopy::Manager() const {
  if (!FHandle) return {};
  // Each call asks the loaded library for a manager anew; a missing entry point gives an empty
  // pointer.
  auto get = reinterpret_cast<GetDatabaseManagerFn>(dlsym(FHandle, "GetDatabaseManager"));
  if (!get) return {};
  IMvDatabaseManager* manager = nullptr;
  get(&manager);
  return ComPtr<IMvDatabaseManager>::Attach(manager);
}

Reply ParseReply(const std::string& text) {
  // Every byte is checked, so a non-ASCII reply fails the test but is still parsed.
  for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "reply not printable ASCII: " << text;
  // With exceptions off, text that is not JSON parses to a discarded value, which the object check
  // below reports instead of throwing.
  Reply r = Reply::parse(text, nullptr, false);
  EXPECT_TRUE(r.is_object()) << text;
  return r;
}

namespace {
template <class F>
Reply Take(F&& call) {
  BStrHolder out;
  // The call's status must be 0 and it must have set the output; the reply is converted to UTF-8
  // before parsing.
  EXPECT_EQ(call(out.Out()), 0);
  EXPECT_NE(out.Get(), nullptr);
  return ParseReply(out.Utf8());
}
// Frees its BStr when the wrapper returns, after the lambda that borrows it has run.
struct TArg {
  explicit TArg(const std::string& s) : text(BStrFromUtf8(s)) {}
  ~TArg() { BStrFree(text); }
  BStr text;
};
}  // namespace

Reply QueryTable(IMvDatabaseManager* m, const std::string& table) {
  TArg t(table);
  return Take([&](BStr* out) { return m->QueryTable(t.text, out); });
}
Reply QueryItem(IMvDatabaseManager* m, const std::string& table, int32_t id) {
  TArg t(table);
  return Take([&](BStr* out) { return m->QueryItem(t.text, id, out); });
}
Reply GetMiscValue(IMvDatabaseManager* m, const std::string& key) {
  TArg k(key);
  return Take([&](BStr* out) { return m->GetMiscValue(k.text, out); });
}
Reply SetMiscValue(IMvDatabaseManager* m, const std::string& key, const std::string& value) {
  TArg k(key), v(value);
  return Take([&](BStr* out) { return m->SetMiscValue(k.text, v.text, out); });
}
Reply UpdateItem(IMvDatabaseManager* m, const std::string& item) {
  TArg i(item);
  return Take([&](BStr* out) { return m->UpdateItem(i.text, out); });
}
Reply DeleteItem(IMvDatabaseManager* m, const std::string& item) {
  TArg i(item);
  return Take([&](BStr* out) { return m->DeleteItem(i.text, out); });
}

std::vector<std::vector<std::string>> Sql(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  // sqlite3_open can hand back a handle even when it fails, so it is closed before throwing.
  if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + dbPath);
  }
  std::vector<std::vector<std::string>> rows;
  char* error = nullptr;
  const int rc = sqlite3_exec(
      db, sql.c_str(),
      [](void* data, int n, char** values, char**) {
        // Called once per result row of every statement in sql; all rows go into one vector, and a
        // SQL NULL becomes the text "NULL".
        auto& out = *static_cast<std::vector<std::vector<std::string>>*>(data);
        out.emplace_back();
        for (int i = 0; i < n; ++i) out.back().push_back(values[i] ? values[i] : "NULL");
        return 0;
      },
      &rows, &error);
  // The message is copied before sqlite3_free releases it; with no error it is empty.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(message);
  return rows;
}

std::string DumpDatabase(const std::string& dbPath) {
  std::string dump;
  // Tables are taken by name and rows by rowid, so two dumps of the same content match exactly.
  const auto tables = Sql(dbPath, "SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
  for (const auto& table : tables) {
    dump += table[1] + "\n";
    // quote() keeps each value's type visible: 5 and '5' differ.
    const auto columns = Sql(dbPath, "SELECT name FROM pragma_table_info('" + table[0] + "')");
    std::string select;
    // For columns id and name this builds "quote(id), quote(name)", and a row (5, 'a') then dumps
    // as "5|'a'|".
    for (const auto& c : columns) select += (select.empty() ? "quote(" : ", quote(") + c[0] + ")";
    for (const auto& row : Sql(dbPath, "SELECT " + select + " FROM " + table[0] + " ORDER BY rowid")) {
      for (const auto& v : row) dump += v + "|";
      dump += "\n";
    }
  }
  return dump;
}

}  // namespace mvgb::test
