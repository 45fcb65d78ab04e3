#pragma once
// What an installer's answer becomes: the local game record ("ExeGame") of a successful
// installation.
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/Json.h"

namespace mvgb::box {

/// Whether the installer's answer says the game was installed.
bool InstallSucceeded(const text::Json& result);
/// The game record of a successful answer: "type" "ExeGame", "createTime", then every member of
/// the answer's "ret" in its order. None for a failed answer or one without a "ret" object.
std::optional<text::Json> GameRecordOf(const text::Json& result, int64_t createTime);

}  // namespace mvgb::box
