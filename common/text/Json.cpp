#include "text/Json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mvgb::text {

namespace {
// Finds the end of the first JSON value by scanning brackets and strings, so that trailing
// text after a complete value does not make the parse fail.
size_t FirstValueEnd(std::string_view t, size_t start) {
  if (start >= t.size()) return std::string_view::npos;
  const char first = t[start];
  if (first != '{' && first != '[' && first != '"') {
    // A scalar: runs to the first delimiter.
    size_t i = start;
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
      if (c == '\\') ++i;
      else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}
}  // namespace

std::optional<Json> ParseFirstJsonValue(std::string_view text) {
  size_t start = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' ||
                                 text[start] == '\n'))
    ++start;
  const size_t end = FirstValueEnd(text, start);
  if (end == std::string_view::npos) return std::nullopt;
  return ParseJson(text.substr(start, end - start));
}

std::string WriteCompactAscii(const Json& value) {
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

std::optional<int64_t> JsonToInt64(const Json& value, bool decimalText) {
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    // Beyond 2^53 the text may already have been rounded to another whole number.
    constexpr double kExactLimit = 9007199254740992.0;
    const double number = value.get<double>();
    if (!(std::fabs(number) < kExactLimit) || std::trunc(number) != number) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (decimalText && value.is_string()) {
    const std::string& digits = value.get_ref<const std::string&>();
    int64_t number = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (!digits.empty() && error == std::errc() && stop == end) return number;
  }
  return std::nullopt;
}

int64_t JsonInt(const Json& object, const char* name, int64_t fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  if (it == object.end()) return fallback;
  return JsonToInt64(*it).value_or(fallback);
}

bool JsonBool(const Json& object, const char* name, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

}  // namespace mvgb::text
