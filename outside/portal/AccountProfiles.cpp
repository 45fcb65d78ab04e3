/*
 * Keeps the profiles as one JSON document in memory and writes the whole document to the file
 * after every change. The constructor loads the file once and fills in any missing group and the
 * id counter. FindOrCreate hands out ids from "nextUid", starting at 10001. Both FindOrCreate and
 * AddPoints undo their in-memory change when Save fails, so memory matches the file. Every public
 * call holds FLock, and Save runs under it. A file that exists but is not readable JSON object
 * text turns FUsable off, after which every save fails.
 */
#include "AccountProfiles.h"

#include <algorithm>

#include "platform/SafeFile.h"

namespace mvgb::portal {

namespace {
constexpr int32_t kFirstUid = 10001;
constexpr int kMaxClass = 100;

TAccountProfile FromJson(const text::Json& j, bool guest) {
  TAccountProfile p;
  p.Uid = static_cast<int32_t>(text::JsonInt(j, "Uid"));
  p.Name = text::JsonString(j, "Name");
  p.Points = static_cast<int32_t>(text::JsonInt(j, "Points"));
  p.Guest = guest;
  return p;
}
}  // namespace

// Integer division sets the level; e.g. 250 points gives 250/100+1 = 3, and 9900 or more gives the
// top level 100, while negative points clamp to 1.
int TAccountProfile::UserClass() const { return std::clamp(Points / 100 + 1, 1, kMaxClass); }

// Example: 250 points is level 3, so 3*100-250 = 50 points are missing.
int32_t TAccountProfile::NextExp() const {
  const int level = UserClass();
  return level >= kMaxClass ? 0 : level * 100 - Points;
}

TAccountProfiles::TAccountProfiles(std::string file) : FFile(std::move(file)) {
  std::string bytes;
  const os::ReadResult read = os::ReadWholeFile(FFile, bytes);
  std::optional<text::Json> data;
  if (read == os::ReadResult::Ok) data = text::ParseJson(bytes);
  // A file that cannot be read as profiles is left alone: nothing is written over it.
  FUsable = read == os::ReadResult::Missing || (data && data->is_object());
  // A file that is not a profile set still gives an empty working set in memory, so lookups work
  // but nothing is saved.
  FData = (data && data->is_object()) ? *data : text::Json::object();
  for (const char* group : {"users", "guests"})
    if (!FData.contains(group) || !FData[group].is_object()) FData[group] = text::Json::object();
  if (text::JsonInt(FData, "nextUid") < kFirstUid) FData["nextUid"] = kFirstUid;
}

std::optional<TAccountProfile> TAccountProfiles::User(const std::string& name) {
  return FindOrCreate("users", name, name, false);
}

std::optional<TAccountProfile> TAccountProfiles::Guest(const std::string& machineGuid) {
  // A guid shorter than six characters is used whole in the name.
  return FindOrCreate("guests", machineGuid, "游客" + machineGuid.substr(0, 6), true);
}

std::optional<TAccountProfile> TAccountProfiles::FindOrCreate(const char* group, const std::string& key,
                                                              const std::string& name, bool guest) {
  std::lock_guard lock(FLock);
  text::Json& members = FData[group];
  auto it = members.find(key);
  // An existing entry is returned as stored; the name argument is then ignored.
  if (it != members.end() && it->is_object()) return FromJson(*it, guest);
  const int64_t uid = text::JsonInt(FData, "nextUid", kFirstUid);
  // Ids are stored as int32, so the counter stops before it would overflow.
  if (uid >= INT32_MAX) return std::nullopt;
  members[key] = {{"Uid", uid}, {"Name", name}, {"Points", 0}};
  FData["nextUid"] = uid + 1;
  // Rolls back both the entry and the counter so a failed save hands out no id.
  if (!Save()) {
    members.erase(key);
    FData["nextUid"] = uid;
    return std::nullopt;
  }
  return FromJson(members[key], guest);
}

std::optional<TAccountProfile> TAccountProfiles::ById(int32_t uid) const {
  std::lock_guard lock(FLock);
  for (const char* group : {"users", "guests"})
    for (const auto& [key, value] : FData.at(group).items())
      if (value.is_object() && text::JsonInt(value, "Uid") == uid) return FromJson(value, std::string(group) == "guests");
  return std::nullopt;
}

bool TAccountProfiles::AddPoints(int32_t uid, int32_t points) {
  std::lock_guard lock(FLock);
  for (const char* group : {"users", "guests"}) {
    for (auto& [key, value] : FData[group].items()) {
      if (!value.is_object() || text::JsonInt(value, "Uid") != uid) continue;
      const int64_t before = text::JsonInt(value, "Points");
      // The sum is capped at INT32_MAX, e.g. 2147483640 plus 10 stores 2147483647.
      value["Points"] = std::min<int64_t>(before + points, INT32_MAX);
      if (Save()) return true;
      value["Points"] = before;
      return false;
    }
  }
  return false;
}

// Writes mode 0600 through WriteFileAtomic and fails at once when FUsable is off.
bool TAccountProfiles::Save() { return FUsable && os::WriteFileAtomic(FFile, text::WriteIndentedAscii(FData), 0600); }

}  // namespace mvgb::portal
