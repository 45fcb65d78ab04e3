/*
 * Helpers over nlohmann ordered_json. The strict parse reports bad text as nullopt. The lenient
 * parse cuts the leading value out of the text with a bracket and quote scan, then hands only that
 * slice to the strict parse. A bracket count tests depth without parsing, three writers differ in
 * indent and escaping, and the member readers fall back to a default when the object, member or
 * type does not fit.
 */
#include "text/Json.h"

#include <cmath>
#include <limits>

namespace mvgb::text {

std::optional<Json> ParseJson(std::string_view text) {
  // With exceptions off, bad text gives a discarded value instead of throwing, and that is the
  // only failure checked.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {
// Finds the end of the first JSON value by scanning brackets and strings, so that trailing
// text after a complete value does not make the parse fail.
size_t FirstValueEnd(std::string_view t, size_t start) {
  if (start >= t.size()) return std::string_view::npos;
  const char first = t[start];
  // A scalar is not checked here; ParseJson judges it later.
  if (first != '{' && first != '[' && first != '"') {
    // A scalar: runs to the first delimiter.
    size_t i = start;
    // The scalar runs to the first comma, closing bracket or white space: "12 x" from 0 ends at 2.
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' &&
           t[i] != '\r' && t[i] != '\n')
      ++i;
    return i;
  }
  int depth = 0;
  bool inString = false;
  for (size_t i = start; i < t.size(); ++i) {
    const char c = t[i];
    if (inString) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') {
        inString = false;
        // A top-level string ends at its closing quote: "\"ab\"x" gives 4.
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      // For "[1]x" the ] at index 2 brings depth to 0 and returns 3, so the x is never read.
      if (--depth == 0) return i + 1;
    }
  }
  // An unclosed value, or text that is only white space, gives npos and so nullopt.
  return std::string_view::npos;
}
}  // namespace

std::optional<Json> ParseFirstJsonValue(std::string_view text) {
  size_t start = 0;
  // A UTF-8 byte order mark is skipped before the white space.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' ||
                                 text[start] == '\n'))
    ++start;
  const size_t end = FirstValueEnd(text, start);
  if (end == std::string_view::npos) return std::nullopt;
  return ParseJson(text.substr(start, end - start));
}

// Brackets are counted outside strings: "[[1]]" with maxDepth 1 answers true at the second [.
// Stray closers can push depth below zero.
bool NestedDeeperThan(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

std::string WriteCompactAscii(const Json& value) {
  // An indent of -1 means compact. The replace handler writes U+FFFD for invalid UTF-8 instead of
  // throwing.
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string WriteIndentedAscii(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string WriteCompact(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string JsonString(const Json& object, const char* name, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

int64_t JsonInt(const Json& object, const char* name, int64_t fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return fallback;
  // Integer values are returned directly, with no fallback.
  if (!it->is_number_float()) return it->get<int64_t>();
  // Integers beyond 64 bits parse as floating point: they stop at the ends of the range instead
  // of overflowing the conversion.
  const double d = it->get<double>();
  if (std::isnan(d)) return fallback;
  // 9.2233720368547758e18 is 2^63, so larger doubles saturate at the ends of the range. A fraction
  // truncates toward zero: 5.7 gives 5.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

bool JsonBool(const Json& object, const char* name, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

}  // namespace mvgb::text
