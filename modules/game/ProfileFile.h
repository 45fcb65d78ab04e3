#pragma once
// Reading one section of a Windows profile file ("[section]" lines, "key=value" lines), the way
// the system's profile functions read it: stored in the ANSI code page or as UTF-16 with a
// byte-order mark; section and key names compared without regard to letter case; white space
// around names and values dropped; one pair of enclosing quotes removed from a value; the first
// occurrence of a section and of a key wins.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mvgb::game {

/// The keys of one section (lower-cased) with their values (UTF-8).
using TProfileSection = std::map<std::string, std::string>;

class TProfileFile {
 public:
  /// Reads `section` of the file at `path`. nullopt when the file cannot be opened; an empty
  /// map when the section is missing. Files of any size are read in bounded memory: lines
  /// longer than kMaxLineBytes keep only their start.
  static std::optional<TProfileSection> ReadSection(const std::string& path, std::string_view section);

  static constexpr size_t kMaxLineBytes = 64 * 1024;
};

}  // namespace mvgb::game
