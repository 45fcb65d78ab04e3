/*
 * Holds constant descriptions of the five record tables. ColumnsOf gives the column lists in
 * statement order, and ReadFormOf gives the read forms that map JSON member names to columns and
 * types; FlashGame shares WebGame's lists in both. TableName and MatchTable translate between
 * TTable and kNames. CreateStatement builds the CREATE TABLE text for a record table or for Misc.
 * MemberText, MemberInt64 and MemberId read members of a parsed record, checking each member's
 * type before reading it and falling back to empty text or 0.
 */
#include "Tables.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "text/Utf.h"

namespace mvgb::database {

namespace {
// The order here follows the CREATE column list below. ExeGame's read form lists gameDirectory and
// workDirectory before parameters, so reading and writing order members differently.
constexpr TColumn kExeGameColumns[] = {
    {"id", false},        {"name", true},          {"fullFileName", true}, {"parameters", true},
    {"gameDirectory", true}, {"workDirectory", true}, {"icon", true},       {"createTime", false},
    {"lastStartTime", false}, {"count", false}};
constexpr TColumn kWebGameColumns[] = {{"id", false},         {"name", true},           {"url", true},
                                       {"icon", true},        {"createTime", false},    {"lastStartTime", false},
                                       {"count", false}};
constexpr TColumn kDownloadColumns[] = {{"id", false},       {"name", true},         {"url", true},
                                        {"filePath", true},  {"fileName", true},     {"fileSize", false},
                                        {"recvSize", false}, {"createTime", false},  {"totalSeconds", false}};
constexpr TColumn kDownloadedColumns[] = {{"id", false},         {"name", true},     {"url", true},
                                          {"fullFileName", true}, {"fileSize", false}, {"createTime", false},
                                          {"totalSeconds", false}};

// Read forms. The game tables give the column lastStartTime as "laststartTime" (lower-case s)
// while the write form takes "lastStartTime": readers of these records rely on both names. Ids
// are listed whole: a record may be stored under any 64-bit id, and two ids that agree in their
// low 32 bits must not list as one.
constexpr TMember kExeGameRead[] = {
    {"id", "id", TMember::Int64},
    {"name", "name", TMember::Text},
    {"fullFileName", "fullFileName", TMember::Text},
    {"gameDirectory", "gameDirectory", TMember::Text},
    {"workDirectory", "workDirectory", TMember::Text},
    {"parameters", "parameters", TMember::Text},
    {"icon", "icon", TMember::Text},
    {"createTime", "createTime", TMember::Int64},
    {"laststartTime", "lastStartTime", TMember::Int64},
    {"count", "count", TMember::Int32}};
constexpr TMember kWebGameRead[] = {
    {"id", "id", TMember::Int64},
    {"name", "name", TMember::Text},
    {"url", "url", TMember::Text},
    {"icon", "icon", TMember::Text},
    {"createTime", "createTime", TMember::Int64},
    {"laststartTime", "lastStartTime", TMember::Int64},
    {"count", "count", TMember::Int32}};
constexpr TMember kDownloadRead[] = {
    {"id", "id", TMember::Int64},
    {"name", "name", TMember::Text},
    {"url", "url", TMember::Text},
    {"filePath", "filePath", TMember::Text},
    {"fileName", "fileName", TMember::Text},
    {"fileSize", "fileSize", TMember::Int64},
    {"recvSize", "recvSize", TMember::Int64},
    {"createTime", "createTime", TMember::Int64},
    {"totalSeconds", "totalSeconds", TMember::Int64}};
constexpr TMember kDownloadedRead[] = {
    {"id", "id", TMember::Int64},
    {"name", "name", TMember::Text},
    {"url", "url", TMember::Text},
    {"fullFileName", "fullFileName", TMember::Text},
    {"fileSize", "fileSize", TMember::Int64},
    {"createTime", "createTime", TMember::Int64},
    {"totalSeconds", "totalSeconds", TMember::Int64}};

// TableName and MatchTable index this by the enum's value, so its order must follow TTable:
// ExeGame, FlashGame, WebGame, Download, Downloaded.
constexpr const char* kNames[] = {"ExeGame", "FlashGame", "WebGame", "Download", "Downloaded"};
}  // namespace

// There is no range check: table must be one of the five enumerators.
const char* TableName(TTable table) { return kNames[static_cast<int>(table)]; }

std::optional<TTable> MatchTable(std::string_view name) {
  // The bound 5 is the length of kNames; "webgame" matches index 2 and gives TTable::WebGame.
  for (int i = 0; i < 5; ++i)
    if (text::SameTextIgnoringCase(name, kNames[i])) return static_cast<TTable>(i);
  return std::nullopt;
}

std::span<const TColumn> ColumnsOf(TTable table) {
  switch (table) {
    case TTable::ExeGame: return kExeGameColumns;
    case TTable::FlashGame:
    // FlashGame falls through to WebGame: both tables have id, name, url, icon, createTime,
    // lastStartTime and count.
    case TTable::WebGame: return kWebGameColumns;
    case TTable::Download: return kDownloadColumns;
    case TTable::Downloaded: return kDownloadedColumns;
  }
  // Reached only for a value outside the five enumerators, which then has no columns.
  return {};
}

std::span<const TMember> ReadFormOf(TTable table) {
  switch (table) {
    case TTable::ExeGame: return kExeGameRead;
    case TTable::FlashGame:
    case TTable::WebGame: return kWebGameRead;
    case TTable::Download: return kDownloadRead;
    case TTable::Downloaded: return kDownloadedRead;
  }
  return {};
}

std::string CreateStatement(const std::string& tableName) {
  // The column lists exactly as the tables were first created; columns carry no declared type.
  const char* columns = "";
  // Misc is tested first, ignoring case. Any name that matches neither Misc nor a record table
  // leaves columns empty, giving "CREATE TABLE IF NOT EXISTS name()".
  if (text::SameTextIgnoringCase(tableName, "Misc")) {
    columns = "key UNIQUE, value NOT NULL";
  } else if (const auto table = MatchTable(tableName)) {
    switch (*table) {
      case TTable::ExeGame:
        columns = "id UNIQUE, name, fullFileName, parameters, gameDirectory, workDirectory, icon, createTime, "
                  "lastStartTime, count";
        break;
      case TTable::FlashGame:
      case TTable::WebGame: columns = "id UNIQUE, name, url, icon, createTime, lastStartTime, count"; break;
      case TTable::Download:
        columns = "id UNIQUE, name, url, filePath, fileName, fileSize, recvSize, createTime, totalSeconds";
        break;
      case TTable::Downloaded:
        columns = "id UNIQUE, name, url, fullFileName, fileSize, createTime, totalSeconds";
        break;
    }
  }
  // tableName goes into the statement exactly as the caller spelled it, not as TableName writes
  // it.
  return "CREATE TABLE IF NOT EXISTS " + tableName + "(" + columns + ")";
}

std::string MemberText(const text::Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  // Strings come back without their quotes; other values come back as compact JSON text, so the
  // number 42 gives "42".
  if (it->is_string()) return it->get<std::string>();
  return text::WriteCompact(*it);
}

int64_t MemberInt64(const text::Json& object, const char* name) {
  if (!object.is_object()) return 0;
  const auto it = object.find(name);
  if (it == object.end()) return 0;
  // Unsigned values above the int64 range clamp to its maximum, so 2^64-1 gives
  // 9223372036854775807.
  if (it->is_number_integer()) return it->is_number_unsigned()
                                          ? static_cast<int64_t>(std::min<uint64_t>(
                                                it->get<uint64_t>(), std::numeric_limits<int64_t>::max()))
                                          : it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (std::isnan(d)) return 0;
    // Out-of-range values saturate instead of overflowing the conversion.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(d);
  }
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must parse: "12" gives 12, while "12a", " 12", "" or an out-of-range number
    // give 0. from_chars takes a leading minus but not a plus.
    return (ec == std::errc() && end == s.data() + s.size()) ? value : 0;
  }
  return 0;
}

std::optional<int64_t> MemberId(const text::Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find("id");
  // A missing id gives 0, while a non-object gives nullopt, so a record without an id is told
  // apart from something that is not a record.
  if (it == object.end()) return 0;
  // Any value that is present is converted by JsonToInt64 with decimal texts allowed.
  return text::JsonToInt64(*it, /*decimalText=*/true);
}

}  // namespace mvgb::database
