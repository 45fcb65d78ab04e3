#pragma once
// The five record tables and their columns in statement order, and readers for the members of
// a record's JSON text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/Json.h"

namespace mvgb::database {

enum class TTable { ExeGame, FlashGame, WebGame, Download, Downloaded };

/// The table's name exactly as the statements write it.
const char* TableName(TTable table);
/// Matches a name against the five record tables without regard to letter case.
std::optional<TTable> MatchTable(std::string_view name);

struct TColumn {
  const char* name;
  bool text;  // text column; otherwise a 64-bit integer column
};
/// The table's columns in the order of its CREATE and REPLACE statements.
std::span<const TColumn> ColumnsOf(TTable table);

/// One member of a record's read form: its JSON name, the column it comes from and its type.
struct TMember {
  enum TKind { Int32, Int64, Text };
  const char* member;
  const char* column;
  TKind kind;
};
/// The read form of a table's records ("type" comes first and is not listed).
std::span<const TMember> ReadFormOf(TTable table);

/// "CREATE TABLE IF NOT EXISTS <name>(...)" for a record table or for "Misc".
std::string CreateStatement(const std::string& tableName);

/// A member read as text: strings as they are, other values as their JSON text, a missing or
/// null member as empty text.
std::string MemberText(const text::Json& object, const char* name);
/// A member read as a 64-bit integer: numbers (fractions cut off, clamped to the range),
/// decimal texts; anything else or a missing member gives 0.
int64_t MemberInt64(const text::Json& object, const char* name);
/// A record's "id": 0 when the member is missing, otherwise the 64-bit integer it holds (a number
/// or a decimal text). nullopt for anything else ("9 OR 1=1", 1.5, 2^63, true, null...): such a
/// record is refused rather than stored under a guessed id.
std::optional<int64_t> MemberId(const text::Json& object);

}  // namespace mvgb::database
