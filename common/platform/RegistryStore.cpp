#include "platform/RegistryStore.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/Debug.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace mvgb::os {

namespace {
std::string RegistryDir() { return ConfigHomeDir() + "/Ordavo/registry"; }

std::string CorruptSuffix() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char buf[64];
  std::snprintf(buf, sizeof(buf), ".corrupt-%04d%02d%02dT%02d%02d%02d.%09ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, now.tv_nsec);
  return buf;
}

/// Loads the keys; false only when the file exists but cannot be read (nothing may be written
/// over it then). A file that is not a JSON object is renamed aside and reads as empty.
bool LoadKeys(const std::string& path, text::Json& keys) {
  keys = text::Json::object();
  std::string bytes;
  const ReadResult r = ReadWholeFile(path, bytes);
  if (r == ReadResult::Missing) return true;
  if (r == ReadResult::Failed) return false;
  auto parsed = text::ParseJson(bytes);
  if (parsed && parsed->is_object()) {
    keys = std::move(*parsed);
    return true;
  }
  const std::string aside = path + CorruptSuffix();
  if (std::rename(path.c_str(), aside.c_str()) != 0) return false;
  OutputDebugString("registry: unreadable file moved aside to " + aside);
  return true;
}
}  // namespace

const char* RegistryStore::RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_CURRENT_USER";
}

std::string RegistryStore::FilePath() const { return RegistryDir() + "/" + RootName(FRoot) + ".json"; }

bool RegistryStore::Transact(const std::function<bool(text::Json&, bool&)>& work) const {
  if (!ForceDirectories(RegistryDir(), 0700)) return false;
  const std::string path = FilePath();
  FileLock lock(path + ".lock");
  if (!lock.Locked()) return false;
  text::Json keys;
  if (!LoadKeys(path, keys)) return false;
  bool changed = false;
  try {
    if (!work(keys, changed)) return false;
    if (!changed) return true;
    return WriteFileAtomic(path, text::WriteIndentedAscii(keys) + "\n", 0600);
  } catch (const std::exception& e) {  // a JSON type error must not escape the OS layer
    OutputDebugString(std::string("registry: ") + e.what());
    return false;
  }
}

text::Json RegistryStore::Snapshot() const {
  text::Json result = text::Json::object();
  Transact([&](text::Json& keys, bool&) {
    result = std::move(keys);  // unchanged keys are not saved: they may be taken
    return true;
  });
  return result;
}

}  // namespace mvgb::os
