#pragma once
// The file behind one registry root: $XDG_CONFIG_HOME/Ordavo/registry/<ROOT>.json, a JSON object
// mapping key paths (first-written spelling) to objects of values (number or string). Internal to
// common/platform; Registry.cpp gives it the registry's meaning.
#include <functional>
#include <string>

#include "platform/Registry.h"
#include "text/Json.h"

namespace mvgb::os {

class RegistryStore {
 public:
  explicit RegistryStore(RegistryRoot root) : FRoot(root) {}
  /// Runs `work` on the root's keys under the root's lock; `work` sets `changed` when it altered
  /// them and returns false on failure. A change is saved before the lock is released. A file
  /// that is not a JSON object is moved aside first (kept as <file>.corrupt-<time>), so `work`
  /// then sees an empty root.
  bool Transact(const std::function<bool(text::Json& keys, bool& changed)>& work) const;
  /// The root's keys as they are now (empty when unreadable).
  text::Json Snapshot() const;
  std::string FilePath() const;
  static const char* RootName(RegistryRoot root);
 private:
  RegistryRoot FRoot;
};

}  // namespace mvgb::os
