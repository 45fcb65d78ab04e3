/*
 * Implements the module's settings interface over Config.txt. Every getter loads the file anew and
 * looks up its dotted key. Every setter goes through Store, which loads the file, sets one member
 * and saves the whole file. The constructor fixes the file path, the executable path and the
 * English name once, taking them from the MvCore module's Environment reply when that reply is
 * available. Each operation runs inside Guarded, so an exception turns into E_FAIL_.
 */
#include "MvConfig.h"

#include <limits>

#include "ConfigFile.h"
#include "module/ModuleBinding.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace mvgb::config {

namespace {
constexpr const char* kConfigFileName = "Config.txt";
constexpr const char* kDefaultEnName = "MvGameBox";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

constexpr const char* kGamesPath = "Settings.GamesPath";
constexpr const char* kDownloadsPath = "Settings.DownloadsPath";
constexpr const char* kAutoInstall = "Settings.AutoInstall";
constexpr const char* kDeleteConfirm = "Settings.DeleteConfirm";
constexpr const char* kInstalledTip = "Settings.InstalledTip";
constexpr const char* kSpeedLimitMode = "Settings.SpeedLimit.Mode";
constexpr const char* kSpeedLimitDown = "Settings.SpeedLimit.Down";
constexpr const char* kSpeedLimitUp = "Settings.SpeedLimit.Up";
constexpr const char* kUserName = "Accout.UserName";
constexpr const char* kPassword = "Accout.Password";
constexpr const char* kAutoLogin = "Accout.AutoLogin";

std::string OwnDir() {
  // Only the address matters: it gives os::ModuleDirOf an address inside this module.
  static const int kAnchor = 0;
  return os::ModuleDirOf(&kAnchor);
}

/// Runs an operation so that no failure leaves the interface.
template <class F>
int32_t Guarded(F&& operation) {
  try {
    return operation();
  } catch (...) {
    // Every exception, of any type, becomes E_FAIL_, so none crosses the interface.
    return E_FAIL_;
  }
}

int32_t IntegerOf(const text::Json& member) {
  if (member.is_number_integer()) return static_cast<int32_t>(member.get<int64_t>());
  // Floats truncate toward zero and saturate: 3.9 gives 3, -3.9 gives -3, and 1e12 gives
  // 2147483647.
  if (member.is_number_float()) {
    const double d = member.get<double>();
    if (!(d == d)) return 0;  // NaN
    if (d >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (d <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
  }
  // true reads as 1; strings, null, arrays and objects all read as 0.
  if (member.is_boolean()) return member.get<bool>() ? 1 : 0;
  return 0;
}

bool TruthOf(const text::Json& member) {
  if (member.is_boolean()) return member.get<bool>();
  // Any nonzero number is true; a string such as "true" is false.
  if (member.is_number()) return member.get<double>() != 0;
  return false;
}

}  // namespace

TMvConfig::TMvConfig() {
  const std::string ownDir = OwnDir();
  // MvCore supplies the roaming folder, the executable path and the English name; each field left
  // empty falls back below.
  const module::TModuleBinding core(ownDir, "MvCore");
  if (core.Bound()) {
    const std::optional<text::Json> env = text::ParseJson(core.CallApi("Environment", ""));
    // The reply counts only when its "result" member is true.
    if (env && text::JsonBool(*env, "result")) {
      const std::string roaming = text::JsonString(*env, "roamingDirectory");
      if (!roaming.empty()) FConfigFile = os::IncludeTrailingSeparator(roaming) + kConfigFileName;
      FFullFileName = text::JsonString(*env, "fullFileName");
      FEnName = text::JsonString(*env, "enName");
    }
  }
  // Without a roaming folder, the file lives beside this module.
  if (FConfigFile.empty()) FConfigFile = ownDir + kConfigFileName;
  if (FFullFileName.empty()) FFullFileName = os::ExecutablePath();
  if (FEnName.empty()) FEnName = kDefaultEnName;
}

std::optional<text::Json> TMvConfig::LoadConfig() const { return config::LoadConfig(FConfigFile); }

int32_t TMvConfig::ReadText(const char* key, BStr* value) const {
  // The output is cleared first, so the caller holds null whenever no text is produced.
  if (!value) return E_POINTER_;
  *value = nullptr;
  return Guarded([&] {
    std::string result;
    if (const std::optional<text::Json> config = LoadConfig()) {
      const text::Json* member = FindMember(*config, key);
      // A missing member, a non-string member or an unreadable file all read as an empty string.
      if (member && member->is_string()) result = member->get<std::string>();
    }
    *value = BStrFromUtf8(result);
    return *value ? S_OK_ : E_FAIL_;
  });
}

int32_t TMvConfig::ReadBool(const char* key, bool unparsable, bool* value) const {
  if (!value) return E_POINTER_;
  return Guarded([&] {
    const std::optional<text::Json> config = LoadConfig();
    // Only an unreadable or non-object file gives the caller's default. A missing file loads as an
    // empty object, so a missing member reads as false.
    if (!config) {
      *value = unparsable;
    } else {
      const text::Json* member = FindMember(*config, key);
      *value = member && TruthOf(*member);
    }
    return S_OK_;
  });
}

int32_t TMvConfig::ReadInteger(const char* key, int32_t fallback, int32_t* value) const {
  if (!value) return E_POINTER_;
  return Guarded([&] {
    *value = fallback;
    // The fallback covers an unreadable file and a missing member; any member that is present,
    // even a string, goes through IntegerOf.
    if (const std::optional<text::Json> config = LoadConfig())
      if (const text::Json* member = FindMember(*config, key)) *value = IntegerOf(*member);
    return S_OK_;
  });
}

int32_t TMvConfig::Store(const char* key, text::Json value) const {
  return Guarded([&] {
    std::optional<text::Json> config = LoadConfig();
    // An unreadable file is left untouched, and the call still reports success.
    if (!config) return S_OK_;  // never overwrite a file we cannot read
    SetMember(*config, key, std::move(value));
    return SaveConfig(FConfigFile, *config) ? S_OK_ : E_FAIL_;
  });
}

int32_t TMvConfig::ReadFolder(const char* key, const char* subfolder, BStr* value) const {
  if (!value) return E_POINTER_;
  *value = nullptr;
  return Guarded([&] {
    const std::optional<text::Json> config = LoadConfig();
    std::string folder;
    // An unreadable file skips all of this, and the call returns an empty folder.
    if (config) {
      const text::Json* member = FindMember(*config, key);
      // An empty or non-string member takes the default below, and that default is saved so later
      // reads agree.
      if (member && member->is_string()) folder = member->get<std::string>();
      if (folder.empty()) {
        // The default is the drive from os::BestFixedDrive, then the English name, then the
        // subfolder; with the default name it ends "MvGameBox/Games/".
        folder = os::BestFixedDrive() + FEnName + "/" + subfolder + "/";
        // A failed save returns its status and leaves the output null.
        if (const int32_t status = Store(key, folder); status != S_OK_) return status;
      }
    }
    *value = BStrFromUtf8(folder);
    return *value ? S_OK_ : E_FAIL_;
  });
}

int32_t TMvConfig::GetAutoRun(bool* value) {
  if (!value) return E_POINTER_;
  *value = false;
  // Auto-run is on when the Run key under LocalMachine holds a value named after the English name;
  // the output stays false if the lookup throws.
  return Guarded([&] {
    *value = os::Registry(os::RegistryRoot::LocalMachine).ValueExists(kRunKey, FEnName);
    return S_OK_;
  });
}

int32_t TMvConfig::SetAutoRun(bool value) {
  // Registry failures are ignored, as the settings window expects.
  Guarded([&] {
    os::Registry run(os::RegistryRoot::LocalMachine);
    // The stored value is the quoted executable path followed by " -min".
    if (value)
      run.WriteString(kRunKey, FEnName, "\"" + FFullFileName + "\" -min");
    else
      run.DeleteValue(kRunKey, FEnName);
    return S_OK_;
  });
  // Always reports success, whether the registry calls worked, failed or threw.
  return S_OK_;
}

int32_t TMvConfig::GetDownloadsPath(BStr* value) { return ReadFolder(kDownloadsPath, "Downloads", value); }
int32_t TMvConfig::SetDownloadsPath(BStr value) { return Store(kDownloadsPath, BStrToUtf8(value)); }
int32_t TMvConfig::GetGamesPath(BStr* value) { return ReadFolder(kGamesPath, "Games", value); }
int32_t TMvConfig::SetGamesPath(BStr value) { return Store(kGamesPath, BStrToUtf8(value)); }
int32_t TMvConfig::GetAutoInstall(bool* value) { return ReadBool(kAutoInstall, true, value); }
int32_t TMvConfig::SetAutoInstall(bool value) { return Store(kAutoInstall, value); }
int32_t TMvConfig::GetInstalledTip(bool* value) { return ReadBool(kInstalledTip, false, value); }
int32_t TMvConfig::SetInstalledTip(bool value) { return Store(kInstalledTip, value); }
int32_t TMvConfig::GetDeleteConfirm(bool* value) { return ReadBool(kDeleteConfirm, true, value); }
int32_t TMvConfig::SetDeleteConfirm(bool value) { return Store(kDeleteConfirm, value); }
int32_t TMvConfig::GetSpeedLimitMode(int32_t* value) { return ReadInteger(kSpeedLimitMode, 1, value); }
int32_t TMvConfig::SetSpeedLimitMode(int32_t value) { return Store(kSpeedLimitMode, value); }
int32_t TMvConfig::GetSpeedLimitDown(int32_t* value) { return ReadInteger(kSpeedLimitDown, 512, value); }
int32_t TMvConfig::SetSpeedLimitDown(int32_t value) { return Store(kSpeedLimitDown, value); }

int32_t TMvConfig::GetSpeedLimitUp(int32_t* value) {
  const int32_t status = ReadInteger(kSpeedLimitUp, 10, value);
  // For example, 5 gives 10, 100 stays 100, 5000 gives 2048, and -1 becomes 4294967295 and so
  // gives 2048.
  if (status == S_OK_) {
    // Clamped as an unsigned number: a negative stored value reads as the maximum.
    const uint32_t stored = static_cast<uint32_t>(*value);
    *value = stored < 10 ? 10 : stored > 2048 ? 2048 : static_cast<int32_t>(stored);
  }
  return status;
}

int32_t TMvConfig::SetSpeedLimitUp(int32_t value) { return Store(kSpeedLimitUp, value); }
int32_t TMvConfig::GetUserName(BStr* value) { return ReadText(kUserName, value); }
int32_t TMvConfig::SetUserName(BStr value) { return Store(kUserName, BStrToUtf8(value)); }
int32_t TMvConfig::GetPassword(BStr* value) { return ReadText(kPassword, value); }
int32_t TMvConfig::SetPassword(BStr value) { return Store(kPassword, BStrToUtf8(value)); }
int32_t TMvConfig::GetAutoLogin(bool* value) { return ReadBool(kAutoLogin, true, value); }
int32_t TMvConfig::SetAutoLogin(bool value) { return Store(kAutoLogin, value); }

int32_t TMvConfig::GetConfigText(BStr* value) {
  if (!value) return E_POINTER_;
  *value = nullptr;
  return Guarded([&] {
    // An unreadable file is reported as "{}".
    const std::optional<text::Json> config = LoadConfig();
    *value = BStrFromUtf8(config ? text::WriteCompactAscii(*config) : std::string("{}"));
    return *value ? S_OK_ : E_FAIL_;
  });
}

}  // namespace mvgb::config
