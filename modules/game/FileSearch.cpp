/*
 * Finds a file by case-insensitive name in a depth-first walk that produces the same order on
 * every run. FindIn lists a folder, sorts its entries by lowercased name, checks each one, and
 * descends into folders with one less depth left. FindFileBelow lowercases the wanted name once,
 * so it compares directly with the lowered entry names.
 */
#include "FileSearch.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/Paths.h"
#include "text/Utf.h"

namespace fs = std::filesystem;

namespace mvgb::game {

namespace {

std::optional<std::string> FindIn(const fs::path& folder, const std::string& fileName, int depthLeft) {
  if (depthLeft <= 0) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing error stops the listing, but the entries already read are still searched.
    if (ec) break;
    entries.emplace_back(text::AsciiLower(it->path().filename().string()), *it);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [lowerName, entry] : entries) {
    // symlink_status describes a link itself, so a link to a file or folder is neither matched nor
    // descended into.
    const auto status = entry.symlink_status(ec);
    if (ec) continue;
    if (fs::is_regular_file(status) && lowerName == fileName) return entry.path().string();
    // A folder is searched whole before its later siblings, so a match deep under "a" wins over
    // one directly in "b".
    if (fs::is_directory(status))
      if (auto found = FindIn(entry.path(), fileName, depthLeft - 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindFileBelow(const std::string& folder, const std::string& fileName) {
  if (!os::DirectoryExists(folder)) return std::nullopt;
  // Paths are at most 4096 bytes long, so no real tree is deeper than this.
  return FindIn(fs::path(folder), text::AsciiLower(fileName), 2048);
}

}  // namespace mvgb::game
