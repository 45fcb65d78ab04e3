#pragma once
// The settings file "Config.txt": one JSON object whose dotted keys ("Settings.SpeedLimit.Up")
// are paths of nested members. Read fresh on every call, written back whole.
#include <optional>
#include <string>
#include <string_view>

#include "text/Json.h"

namespace mvgb::config {

/// The configuration in `file`: an empty object when the file does not exist; nullopt when it
/// cannot be read or is not one strict JSON object (a file starting with the UTF-16 LE byte-order
/// mark is read as UTF-16, any other file byte by byte, each byte the character of that code).
std::optional<text::Json> LoadConfig(const std::string& file);

/// Writes the configuration as indented 7-bit ASCII JSON, mode 0600, atomically: the text goes to
/// a new file beside it that then replaces `file`, so a failed write leaves the old file intact.
bool SaveConfig(const std::string& file, const text::Json& config);

/// The member at a dotted path, or null when any step is missing or not an object.
const text::Json* FindMember(const text::Json& config, std::string_view key);
/// Sets the member at a dotted path, creating (or replacing non-object) intermediate members.
void SetMember(text::Json& config, std::string_view key, text::Json value);

}  // namespace mvgb::config
