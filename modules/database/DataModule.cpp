/*
 * Opens the database, creates the six tables and raises the stored schema version to
 * kCurrentVersion when it is lower. The version is text under the "version" key of the Misc table,
 * read and written through a TMvDatabaseManager bound to this module's connection. Managers for
 * callers are then chosen by that stored version.
 */
#include "DataModule.h"

#include <charconv>
#include <cstdio>

#include "DatabaseFactory.h"
#include "platform/Debug.h"
#include "text/Json.h"

namespace mvgb::database {

namespace {
constexpr const char* kTableOrder[] = {"ExeGame", "FlashGame", "WebGame", "Download", "Downloaded", "Misc"};

// The stored version text as a number; text that is no integer counts as the current version.
int32_t ParseVersion(const std::string& value) {
  int32_t version = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), version);
  // "1" gives 1, while "", "1a" or " 1" all count as current, so an unreadable value never
  // triggers SetVersion.
  if (ec != std::errc() || end != value.data() + value.size() || value.empty()) return TDataModule1::kCurrentVersion;
  return version;
}
}  // namespace

TDataModule1::TDataModule1(const std::string& path) { DataModuleCreate(path); }

void TDataModule1::DataModuleCreate(const std::string& path) {
  FVersion = 0;
  // A failed open leaves FVersion 0 and the connection closed, so NewManager later returns null.
  if (!Connection.Open(path)) {
    os::OutputDebugString("Data.db: " + Connection.ErrorMessage());
    return;
  }
  CreateTables();
  char trace[64];
  std::snprintf(trace, sizeof(trace), "%d == %d", GetVersion(), kCurrentVersion);
  os::OutputDebugString(trace);
  // A fresh file has no Misc row: GetVersion stays 0, 0 < 1, and SetVersion stores "1".
  if (GetVersion() < kCurrentVersion) SetVersion();
}

void TDataModule1::CreateTables() {
  if (!Connection.Connected()) return;
  for (const char* table : kTableOrder) {
    TQuery query(Connection, CreateStatement(table));
    if (!query.Execute()) return;  // tables created before the failure stay
  }
}

int32_t TDataModule1::GetVersion() {
  // Only a nonzero value is cached: until one is read, each call queries Misc again.
  if (FVersion != 0) return FVersion;
  ComPtr<TMvDatabaseManager> manager(TDatabaseFactory::GetManager(kCurrentVersion));
  if (!manager) return FVersion;
  manager->FConnection = &Connection;
  const auto reply = text::ParseJson(manager->GetMiscValueText("version"));
  if (reply && text::JsonBool(*reply, "result")) FVersion = ParseVersion(text::JsonString(*reply, "value"));
  return FVersion;
}

void TDataModule1::SetVersion() {
  ComPtr<TMvDatabaseManager> manager(TDatabaseFactory::GetManager(GetVersion()));
  if (!manager) return;
  manager->FConnection = &Connection;
  const auto reply =
      text::ParseJson(manager->SetMiscValueText("version", std::to_string(kCurrentVersion)));
  // FVersion changes only when the row was written, so a failed write leaves the next GetVersion
  // reading again.
  if (reply && text::JsonBool(*reply, "result")) FVersion = kCurrentVersion;
}

IMvDatabaseManager* TDataModule1::NewManager() {
  if (!Connection.Connected()) return nullptr;
  TMvDatabaseManager* manager = TDatabaseFactory::GetManager(GetVersion());
  if (!manager) return nullptr;
  manager->FConnection = &Connection;
  // GetManager hands back a count of 0, so this reference is the caller's to release.
  manager->AddRef();
  return manager;
}

}  // namespace mvgb::database
