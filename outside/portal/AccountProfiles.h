#pragma once
// The figures the account server hands out: an account id per registered user and per machine
// guest, the points earned through reports, and the level derived from them. Kept in
// <root>/profiles.json (mode 0600) beside the account store, which holds only the password digests.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "text/Json.h"

namespace mvgb::portal {

struct TAccountProfile {
  int32_t Uid = 0;
  std::string Name;   // UTF-8; a guest's name is made from its machine identifier
  int32_t Points = 0;
  bool Guest = false;

  /// The level shown by the box: 1 per 100 points, from 1 up to 100.
  int UserClass() const;
  /// Points still missing for the next level (0 at the top level).
  int32_t NextExp() const;
};

class TAccountProfiles {
 public:
  explicit TAccountProfiles(std::string file);
  /// The profile of a registered user, created with a new account id on first use.
  std::optional<TAccountProfile> User(const std::string& name);
  /// The guest profile of a machine, created on first use.
  std::optional<TAccountProfile> Guest(const std::string& machineGuid);
  /// The profile with this id, or nullopt.
  std::optional<TAccountProfile> ById(int32_t uid) const;
  /// Adds points to an account; false when there is no such account or it cannot be saved.
  bool AddPoints(int32_t uid, int32_t points);

 private:
  std::optional<TAccountProfile> FindOrCreate(const char* group, const std::string& key, const std::string& name, bool guest);
  bool Save();

  std::string FFile;
  mutable std::mutex FLock;
  bool FUsable = true;  // false when the file exists but is not a profile set
  text::Json FData;  // {"nextUid": n, "users": {name: {...}}, "guests": {guid: {...}}}
};

}  // namespace mvgb::portal
