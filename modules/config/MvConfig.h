#pragma once
// TMvConfig: the object behind IMvConfig. It fixes the settings file, the box program's path and
// the product's English name at construction and reads the file afresh on every call.
#include <optional>
#include <string>

#include "contracts/MvConfigApi.h"
#include "text/Json.h"

namespace mvgb::config {

class TMvConfig : public TInterfacedObject<IMvConfig> {
 public:
  /// Binds the core module beside this library for the "Environment" facts, falling back to this
  /// library's folder, the hosting program's file and "MvGameBox".
  TMvConfig();

  const std::string& ConfigFile() const { return FConfigFile; }

  int32_t GetAutoRun(bool* value) override;
  int32_t SetAutoRun(bool value) override;
  int32_t GetDownloadsPath(BStr* value) override;
  int32_t SetDownloadsPath(BStr value) override;
  int32_t GetGamesPath(BStr* value) override;
  int32_t SetGamesPath(BStr value) override;
  int32_t GetAutoInstall(bool* value) override;
  int32_t SetAutoInstall(bool value) override;
  int32_t GetInstalledTip(bool* value) override;
  int32_t SetInstalledTip(bool value) override;
  int32_t GetDeleteConfirm(bool* value) override;
  int32_t SetDeleteConfirm(bool value) override;
  int32_t GetSpeedLimitMode(int32_t* value) override;
  int32_t SetSpeedLimitMode(int32_t value) override;
  int32_t GetSpeedLimitDown(int32_t* value) override;
  int32_t SetSpeedLimitDown(int32_t value) override;
  int32_t GetSpeedLimitUp(int32_t* value) override;
  int32_t SetSpeedLimitUp(int32_t value) override;
  int32_t GetUserName(BStr* value) override;
  int32_t SetUserName(BStr value) override;
  int32_t GetPassword(BStr* value) override;
  int32_t SetPassword(BStr value) override;
  int32_t GetAutoLogin(bool* value) override;
  int32_t SetAutoLogin(bool value) override;
  int32_t GetConfigText(BStr* value) override;

 private:
  std::optional<text::Json> LoadConfig() const;
  int32_t ReadText(const char* key, BStr* value) const;
  int32_t ReadBool(const char* key, bool unparsable, bool* value) const;
  int32_t ReadInteger(const char* key, int32_t fallback, int32_t* value) const;
  /// Sets one member and writes the file back; a damaged file is left alone.
  int32_t Store(const char* key, text::Json value) const;
  /// The stored folder, or the default folder on the best fixed drive, stored at once.
  int32_t ReadFolder(const char* key, const char* subfolder, BStr* value) const;

  std::string FConfigFile;
  std::string FFullFileName;
  std::string FEnName;
};

}  // namespace mvgb::config
