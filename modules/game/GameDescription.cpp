/*
 * Turns the "setup" section of a description file into a JSON game record. ReadGameRecord reads
 * the section and looks each value up by lowercased key. It cuts each value to kMaxTextChars
 * UTF-16 units and parses the id with ParseProfileInt. Path values are resolved with JoinInside
 * against the description's folder, and IconPathOf derives the icon from the resolved program
 * path.
 */
#include "GameDescription.h"

#include <vector>

#include "FileSearch.h"
#include "ProfileFile.h"
#include "platform/Paths.h"
#include "text/Utf.h"

namespace mvgb::game {

namespace {

// Cuts a text after kMaxTextChars UTF-16 characters, never inside a surrogate pair.
std::string CutText(const std::string& utf8) {
  std::u16string units = text::Utf8ToUtf16(utf8);
  if (units.size() <= kMaxTextChars) return utf8;
  units.resize(kMaxTextChars);
  // If unit 2047 is a high surrogate, it is dropped and 2046 units remain, rather than keeping
  // half of a pair.
  if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  return text::Utf16ToUtf8(units);
}

std::string ValueOf(const TProfileSection& section, const char* key) {
  const auto it = section.find(text::AsciiLower(key));
  return it == section.end() ? std::string() : CutText(it->second);
}

}  // namespace

std::optional<std::string> FindDescriptionFile(const std::string& folder) {
  return FindFileBelow(folder, kDescriptionFileName);
}

// Examples: "-$10" gives -16, "$FFFFFFFF" gives -1, "-2147483648" gives INT32_MIN, "2147483648"
// gives fallback, and "", "-" or "0x" give fallback.
int32_t ParseProfileInt(std::string_view text, int32_t fallback) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (text.substr(i, 1) == "$") {
    base = 16;
    i += 1;
  } else if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return fallback;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return fallback;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after every digit, so the value stays at most 0xFFFFFFFF and the next multiplication
    // by 16 cannot overflow 64 bits.
    if (value > 0xFFFFFFFFull) return fallback;
  }
  if (base == 16) {
    // Hexadecimal covers the full 32 bits: $FFFFFFFF is -1.
    const auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Negated in unsigned arithmetic, so no signed overflow is possible: "-$1" gives 0xFFFFFFFF,
    // which is -1.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  if (negative) return value > 0x80000000ull ? fallback : static_cast<int32_t>(-static_cast<int64_t>(value));
  return value > 0x7FFFFFFFull ? fallback : static_cast<int32_t>(value);
}

std::optional<std::string> JoinInside(const std::string& base, std::string_view relative) {
  std::vector<std::string_view> names;
  size_t start = 0;
  // Using <= gives the text after the last separator (or an empty text) one pass; start then
  // becomes size + 1 and the loop ends.
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Example: "a/../../x" pushes a, pops it, then meets ".." with nothing left and answers
      // nullopt; "a/./b\\c" gives a, b, c.
      if (names.empty()) return std::nullopt;  // above the game's folder
      names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string joined = base;
  for (size_t i = 0; i < names.size(); ++i) {
    // Separators go only between names; base already ends in one, and an empty relative path
    // answers base itself.
    if (i > 0) joined += os::kPathSeparator;
    joined += names[i];
  }
  return joined;
}

std::string IconPathOf(const std::string& fullFileName) {
  const auto slash = fullFileName.rfind(os::kPathSeparator);
  const std::string folder = slash == std::string::npos ? std::string() : fullFileName.substr(0, slash);
  std::string name = slash == std::string::npos ? fullFileName : fullFileName.substr(slash + 1);
  // Only the last dot is cut: "/g/Game/run.v2.exe" gives "/g/Game/run.v2.ico".
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return folder + os::kPathSeparator + name + ".ico";
}

text::Json ReadGameRecord(const std::string& descriptionFile, bool* programOutside) {
  const auto slash = descriptionFile.rfind(os::kPathSeparator);
  // Keeps the trailing separator that JoinInside expects; a path without a separator gives an
  // empty base.
  const std::string base = slash == std::string::npos ? std::string() : descriptionFile.substr(0, slash + 1);
  // A missing section reads as an empty one, so every value comes out empty and the id comes out
  // 0.
  const TProfileSection section = TProfileFile::ReadSection(descriptionFile, "setup").value_or(TProfileSection());

  text::Json record = text::Json::object();
  record["id"] = ParseProfileInt(ValueOf(section, "SoftId"));
  record["name"] = ValueOf(section, "AppTitle");
  record["enName"] = ValueOf(section, "Ename");
  // A package names its files relative to its own folder; nothing it names may lie outside,
  // as the program is started (and made executable) and its folder is the game's.
  const std::optional<std::string> program = JoinInside(base, ValueOf(section, "AppName"));
  // Only a climbing AppName counts as outside; an empty AppName joins to the folder itself.
  if (programOutside) *programOutside = !program;
  record["workDirectory"] = JoinInside(base, ValueOf(section, "StarEndPath")).value_or(base);
  record["fullFileName"] = program.value_or(std::string());
  record["parameters"] = ValueOf(section, "AppProgramArg");
  record["command"] = JoinInside(base, ValueOf(section, "RUNCommand")).value_or(std::string());
  // The icon is derived only from a program path that stayed inside.
  record["icon"] = program ? IconPathOf(*program) : std::string();
  return record;
}

}  // namespace mvgb::game
