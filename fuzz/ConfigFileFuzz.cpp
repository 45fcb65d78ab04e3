// "Config.txt", the settings file: read (UTF-16 with a byte-order mark, or bytes as characters),
// its dotted keys looked up, and, as every setter does, one member set and the whole file written
// back and read again. The input is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ConfigFile.h"
#include "FuzzSupport.h"
#include "text/Json.h"

namespace {

constexpr size_t kMaxInput = 1024 * 1024;

// The keys the configuration manager reads and writes.
constexpr const char* kKeys[] = {
    "Settings.GamesPath",       "Settings.DownloadsPath",   "Settings.AutoInstall",
    "Settings.DeleteConfirm",   "Settings.InstalledTip",    "Settings.SpeedLimit.Mode",
    "Settings.SpeedLimit.Down", "Settings.SpeedLimit.Up",   "Accout.UserName",
    "Accout.Password",          "Accout.AutoLogin"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  namespace config = mvgb::config;
  static const std::string file = mvgb::fuzz::PrivateFolder() + "Config.txt";
  mvgb::fuzz::WriteInputFile(file, data, size);

  std::optional<mvgb::text::Json> loaded = config::LoadConfig(file);
  if (!loaded) return 0;  // a damaged file is never written over
  for (const char* key : kKeys) config::FindMember(*loaded, key);

  // A setter: one member set, the file written back whole. What was read must read back the same.
  const char* key = kKeys[size % std::size(kKeys)];
  config::SetMember(*loaded, key, static_cast<int32_t>(size));
  if (!config::SaveConfig(file, *loaded)) __builtin_trap();
  const std::optional<mvgb::text::Json> again = config::LoadConfig(file);
  if (!again || mvgb::text::WriteIndentedAscii(*again) != mvgb::text::WriteIndentedAscii(*loaded)) __builtin_trap();
  return 0;
}
