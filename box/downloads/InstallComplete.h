#pragma once
// What an installer's answer becomes: the local game record ("ExeGame") of a successful
// installation.
#include <cstdint>
#include <optional>
#include <string>

#include "text/Json.h"

namespace mvgb::box {

/// Whether the installer's answer says the game was installed.
bool InstallSucceeded(const text::Json& result);
/// The game record of a successful answer: "type" "ExeGame", "createTime", then every member of
/// the answer's "ret" in its order. None for a failed answer or one without a "ret" object.
std::optional<text::Json> GameRecordOf(const text::Json& result, int64_t createTime);
/// Saves the best icon inside the record's program ("fullFileName") as "<type>_<id>.bmp" in
/// `iconDir` and points the record's "icon" at it. False, the record unchanged, when the
/// program has no such icon or the picture cannot be saved.
bool SaveProgramIcon(text::Json& record, const std::string& iconDir);

}  // namespace mvgb::box
