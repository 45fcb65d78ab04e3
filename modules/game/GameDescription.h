#pragma once
// The game package description "RunGame.ini": finding it below a folder and turning its
// section "setup" into the game record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/Json.h"

namespace mvgb::game {

inline constexpr const char* kDescriptionFileName = "RunGame.ini";
/// Profile texts are read into buffers of 2048 characters: longer values keep 2047.
inline constexpr size_t kMaxTextChars = 2047;

/// The first "RunGame.ini" (name compared without regard to case) that a depth-first walk of
/// `folder` meets, listing each folder in name order (without regard to case, as the game's
/// original file system lists them). Symbolic links are not followed. nullopt when `folder`
/// does not exist or holds none.
std::optional<std::string> FindDescriptionFile(const std::string& folder);

/// The game record of a description file, keys in this order: id, name, enName,
/// workDirectory, fullFileName, parameters, command, icon. A missing or unreadable file reads
/// like one without a "setup" section. Every path stays inside the description's folder: a
/// working folder that would leave it is the folder itself, a command that would leave it is
/// empty (nothing to run), and a program that would leave it is empty with `programOutside` set.
text::Json ReadGameRecord(const std::string& descriptionFile, bool* programOutside = nullptr);

/// A profile integer: decimal, or hexadecimal after "0x", "0X" or "$", with an optional sign;
/// anything else (or a number outside 32 bits) gives `fallback`.
int32_t ParseProfileInt(std::string_view text, int32_t fallback = 0);

/// `base` (with a trailing separator) and a path written for Windows ('\\' or '/' between
/// names), joined after lexical normalisation: empty and "." names are dropped and ".." removes
/// the name before it. nullopt when a ".." would climb above `base`.
std::optional<std::string> JoinInside(const std::string& base, std::string_view relative);

/// The icon path derived from a program path: its folder, the separator, its name without
/// extension, ".ico".
std::string IconPathOf(const std::string& fullFileName);

}  // namespace mvgb::game
