#pragma once
// JSON helpers over nlohmann-json, the one JSON library of the code base.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mvgb::text {

/// Members keep their order, in a list that copies the members already there, with everything
/// below them, whenever it grows (a member's key is const, so it cannot be moved). Copying,
/// comparing and writing a value recurse once per level of nesting, which the parse entry's
/// depth limit bounds; move parsed values rather than copy them.
using Json = nlohmann::ordered_json;

/// How deep arrays and objects may nest in parsed text: "[[1]]" is 2 deep.
inline constexpr int kMaxJsonDepth = 256;

/// The parse entry for every JSON text, above all text from outside (files, messages, replies):
/// strict, the whole text is exactly one JSON value nested at most kMaxJsonDepth deep. nullopt
/// when it is not (deeper text counts as not JSON). The value is built by moving its parts, never
/// by copying them, and never throws.
std::optional<Json> ParseJson(std::string_view text) noexcept;
/// Lenient parse: the first complete JSON value at the start of the text (after white space);
/// anything after it is ignored. nullopt when no complete value starts the text. Goes through
/// ParseJson, with its depth limit.
std::optional<Json> ParseFirstJsonValue(std::string_view text);
/// Compact text, every character outside printable ASCII as a \u escape (module replies).
std::string WriteCompactAscii(const Json& value);
/// Indented text (two spaces), 7-bit ASCII with \u escapes (settings files).
std::string WriteIndentedAscii(const Json& value);
/// Compact UTF-8 text, no escapes beyond the required ones.
std::string WriteCompact(const Json& value);

/// A value as a signed 64-bit integer, or nullopt when it holds none: a JSON integer in range, a
/// whole number written with a fraction or exponent ("5.0", "5e2") while a double holds it
/// exactly (below 2^53 either way), and, with `decimalText`, a text of decimal digits with an
/// optional leading '-' ("12", "-3"). Fractions, numbers out of range, booleans, null, other texts,
/// arrays and objects give nullopt. Ids and other numbers that must not be guessed go through it.
std::optional<int64_t> JsonToInt64(const Json& value, bool decimalText = false);

/// Member readers that answer a default when the member is missing or of another type.
std::string JsonString(const Json& object, const char* name, const std::string& fallback = {});
/// A member read with JsonToInt64 (no texts); `fallback` when it is missing or holds no integer.
int64_t JsonInt(const Json& object, const char* name, int64_t fallback = 0);
bool JsonBool(const Json& object, const char* name, bool fallback = false);

}  // namespace mvgb::text
