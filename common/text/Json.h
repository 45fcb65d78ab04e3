#pragma once
// JSON helpers over nlohmann-json, the one JSON library of the code base.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mvgb::text {

using Json = nlohmann::ordered_json;

/// Strict parse of a whole text; nullopt when it is not exactly one JSON value.
std::optional<Json> ParseJson(std::string_view text);
/// Lenient parse: the first complete JSON value at the start of the text (after white space);
/// anything after it is ignored. nullopt when no complete value starts the text.
std::optional<Json> ParseFirstJsonValue(std::string_view text);
/// True when arrays and objects in the text nest deeper than `maxDepth` (strings are skipped).
/// Values nested that deep parse, but copying or writing them back recurses once per level and
/// would exhaust the stack: callers that take JSON from outside refuse such texts first.
bool NestedDeeperThan(std::string_view text, int maxDepth);
/// Compact text, every character outside printable ASCII as a \u escape (module replies).
std::string WriteCompactAscii(const Json& value);
/// Indented text (two spaces), 7-bit ASCII with \u escapes (settings files).
std::string WriteIndentedAscii(const Json& value);
/// Compact UTF-8 text, no escapes beyond the required ones.
std::string WriteCompact(const Json& value);

/// Member readers that answer a default when the member is missing or of another type.
std::string JsonString(const Json& object, const char* name, const std::string& fallback = {});
int64_t JsonInt(const Json& object, const char* name, int64_t fallback = 0);
bool JsonBool(const Json& object, const char* name, bool fallback = false);

}  // namespace mvgb::text
