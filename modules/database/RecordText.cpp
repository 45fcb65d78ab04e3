#include "RecordText.h"

#include <charconv>
#include <cstdint>

namespace mvgb::database {

namespace {
void AppendInteger(std::string& out, int64_t value) {
  // 24 bytes hold any int64 in decimal (at most 19 digits plus a minus sign), so to_chars never
  // runs out of room.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
  out.append(buffer, end);
}

void AppendEscape(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  out.append(escape, 6);
}

// Decodes one UTF-8 sequence at `i`; 0xFFFD (consuming one byte) when it is malformed.
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto c = static_cast<uint8_t>(s[i]);
  size_t len;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
  else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
  else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
  else { ++i; return 0xFFFD; }
  // A sequence that would run past the end gives U+FFFD and consumes only the lead byte, so the
  // bytes after it are examined again.
  if (i + len > s.size()) { ++i; return 0xFFFD; }
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<uint8_t>(s[i + k]);
    if ((cc & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0 with len 2), code points above U+10FFFF and
  // surrogate values.
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
  i += len;
  return cp;
}
}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Runs of plain printable characters are copied at once.
    size_t run = i;
    // The run stops at control bytes, DEL, any byte of 0x80 or above, the quote and the backslash.
    while (run < s.size() && static_cast<uint8_t>(s[run]) >= 0x20 && static_cast<uint8_t>(s[run]) < 0x7F &&
           s[run] != '"' && s[run] != '\\')
      ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    const auto c = static_cast<uint8_t>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x80) {
      AppendEscape(out, c);
      ++i;
      continue;
    }
    // DecodeUtf8 advances i past the whole sequence, or past one byte when it yields U+FFFD.
    const uint32_t cp = DecodeUtf8(s, i);
    if (cp < 0x10000) {
      AppendEscape(out, cp);
    } else {
      // For U+1F600: cp - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low
      // unit is 0xDC00 + 0x200 = 0xDE00.
      AppendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
      AppendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  out += '"';
}

text::Json RecordToJson(TTable table, const TQuery& row) {
  text::Json o = text::Json::object();
  o["type"] = TableName(table);
  for (const TMember& m : ReadFormOf(table)) {
    switch (m.kind) {
      case TMember::Int32: o[m.member] = row.AsInteger(m.column); break;
      case TMember::Int64: o[m.member] = row.AsLargeInt(m.column); break;
      case TMember::Text: o[m.member] = row.AsString(m.column); break;
    }
  }
  return o;
}

TRecordTextWriter::TRecordTextWriter(TTable table, const TQuery& query) : FTable(table) {
  // FColumns[i] belongs to read-form member i, so Append depends on ReadFormOf giving the same
  // list in the same order.
  for (const TMember& m : ReadFormOf(table)) FColumns.push_back(query.ColumnIndex(m.column));
}

void TRecordTextWriter::Append(const TQuery& row, std::string& out) const {
  out += "{\"type\":\"";
  out += TableName(FTable);
  out += '"';
  const auto members = ReadFormOf(FTable);
  for (size_t i = 0; i < members.size(); ++i) {
    out += ",\"";
    out += members[i].member;
    out += "\":";
    switch (members[i].kind) {
      // Int32 members are read as 64-bit and narrowed to int32 before writing.
      case TMember::Int32: AppendInteger(out, static_cast<int32_t>(row.LargeIntAt(FColumns[i]))); break;
      case TMember::Int64: AppendInteger(out, row.LargeIntAt(FColumns[i])); break;
      case TMember::Text: AppendJsonString(out, row.TextAt(FColumns[i])); break;
    }
  }
  out += '}';
}

}  // namespace mvgb::database
