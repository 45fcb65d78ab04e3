#pragma once
// The registry: a file-backed store, one JSON file per root under
// $XDG_CONFIG_HOME/Ordavo/registry/, typed values (32-bit number, string), written atomically
// under a lock. Key paths and value names compare without regard to letter case. A root may be
// named in the key path ("HKEY_CURRENT_USER\Software\...") or given apart.
//
// Two keys are realised as desktop integration instead of store entries:
//  - ...\Software\Microsoft\Windows\CurrentVersion\Run values become XDG autostart entries
//    ($XDG_CONFIG_HOME/autostart/<name>.desktop, Exec = the value); the HKEY_CURRENT_USER and
//    HKEY_LOCAL_MACHINE Run keys share that one folder;
//  - HKEY_CLASSES_ROOT\<scheme>\Shell\Open\Command (default value) becomes an
//    x-scheme-handler/<scheme> desktop entry made the default handler.
// Each entry keeps the value it was made from, so reads give back what was written. A damaged
// store file is moved aside (<file>.corrupt-<time>) and the root reads as empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvgb::os {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

/// Splits "HKEY_CURRENT_USER\Software\X" (or "HKCU\...") into root and relative path; a path
/// without a root name keeps `fallback`.
std::pair<RegistryRoot, std::string> SplitRegistryPath(const std::string& keyPath,
                                                       RegistryRoot fallback = RegistryRoot::CurrentUser);

class Registry {
 public:
  explicit Registry(RegistryRoot root = RegistryRoot::CurrentUser) : FRoot(root) {}
  // Value name "" is the key's default value. Writes create missing keys.
  bool WriteInteger(const std::string& key, const std::string& name, int32_t value);
  bool WriteString(const std::string& key, const std::string& name, const std::string& value);
  std::optional<int32_t> ReadInteger(const std::string& key, const std::string& name) const;
  std::optional<std::string> ReadString(const std::string& key, const std::string& name) const;
  bool ValueExists(const std::string& key, const std::string& name) const;
  bool DeleteValue(const std::string& key, const std::string& name);
  bool KeyExists(const std::string& key) const;
  bool DeleteKey(const std::string& key);
  /// Names of the values of a key.
  std::vector<std::string> ValueNames(const std::string& key) const;
 private:
  RegistryRoot FRoot;
};

}  // namespace mvgb::os
