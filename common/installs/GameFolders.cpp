#include "installs/GameFolders.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "text/Json.h"

namespace mvgb::installs {

namespace {

constexpr const char* kRecordsFile = "GameFolders.json";
constexpr size_t kMaxRecordsBytes = 4 * 1024 * 1024;

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return !path.empty() && realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// `path` lies inside `folder` or is it (both real paths).
bool IsWithin(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder == "/" ? folder : folder + "/", 0) == 0;
}

std::string RecordsPath(const std::string& dataFolder) {
  return os::IncludeTrailingSeparator(dataFolder) + kRecordsFile;
}

// The recorded targets: empty when there is no file yet, nullopt when the file cannot be read
// or is not an array of texts.
std::optional<std::vector<std::string>> ReadRecords(const std::string& dataFolder) {
  std::string bytes;
  const os::ReadResult read = os::ReadWholeFile(RecordsPath(dataFolder), bytes);
  if (read == os::ReadResult::Missing) return std::vector<std::string>();
  if (read != os::ReadResult::Ok || bytes.size() > kMaxRecordsBytes)
    return std::nullopt;
  const std::optional<text::Json> parsed = text::ParseJson(bytes);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> records;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return std::nullopt;
    records.push_back(item.get<std::string>());
  }
  return records;
}

bool WriteRecords(const std::string& dataFolder, const std::vector<std::string>& records) {
  return os::WriteFileAtomic(RecordsPath(dataFolder), text::WriteCompact(text::Json(records)) + "\n", 0600);
}

// Read, change and write back under the records' lock: installs may run on several threads.
template <class F>
bool UpdateRecords(const std::string& dataFolder, F&& change) {
  if (dataFolder.empty() || !os::ForceDirectories(dataFolder, 0700)) return false;
  const os::FileLock lock(RecordsPath(dataFolder) + ".lock");
  if (!lock.Locked()) return false;
  std::optional<std::vector<std::string>> records = ReadRecords(dataFolder);
  if (!records) return false;
  return !change(*records) || WriteRecords(dataFolder, *records);
}

}  // namespace

std::string RemovableGameFolder(const std::string& folder, const std::string& gamesFolder,
                                const std::string& dataFolder) {
  const std::string real = RealPath(folder);
  if (real.empty() || !os::DirectoryExists(real)) return {};
  // Whatever the settings say: never the root, the home folder or a folder holding it.
  const std::string home = RealPath(os::HomeDir());
  if (real == "/" || (!home.empty() && IsWithin(home, real))) return {};
  const std::string games = RealPath(gamesFolder);
  if (!games.empty() && real != games && IsWithin(real, games)) return real;
  if (dataFolder.empty()) return {};
  const auto records = ReadRecords(dataFolder);
  if (records && std::find(records->begin(), records->end(), real) != records->end()) return real;
  return {};
}

bool RecordInstallTarget(const std::string& dataFolder, const std::string& folder) {
  const std::string real = RealPath(folder);
  if (real.empty()) return false;
  return UpdateRecords(dataFolder, [&](std::vector<std::string>& records) {
    if (std::find(records.begin(), records.end(), real) != records.end()) return false;
    records.push_back(real);
    return true;
  });
}

void ForgetInstallTarget(const std::string& dataFolder, const std::string& realFolder) {
  // A target that stays in the records names a folder that no longer exists; only the
  // installer makes it again.
  (void)UpdateRecords(dataFolder, [&](std::vector<std::string>& records) {
    const auto end = std::remove(records.begin(), records.end(), realFolder);
    if (end == records.end()) return false;
    records.erase(end, records.end());
    return true;
  });
}

}  // namespace mvgb::installs
