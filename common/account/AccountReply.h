#pragma once
// Reading the account server's replies: the body is ANSI text holding one JSON value, read
// leniently (text after the first complete value is ignored), and members are read by the
// protocol's loose typing rules.
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/Json.h"

namespace mvgb::account {

/// The reply text of a failed request: every reader takes it as a failure without a reason.
inline constexpr char kFailedReply[] = "{}";

/// Decodes the ANSI body and parses its first JSON value; nullopt when there is none (an empty
/// body included). A value that is not an object parses, and simply has no members.
std::optional<text::Json> ParseReply(std::string_view ansiBody);

/// True for true, a non-zero number, a non-empty string, an object or an array; false when the
/// member is absent, null, false, zero or an empty string.
bool ReadBool(const text::Json& reply, const char* name);
/// A number (a fraction cut off), a decimal text (other texts give 0), or true/false as 1/0;
/// 0 when absent.
int64_t ReadInt(const text::Json& reply, const char* name);
/// A string member's text; other values as their JSON text; empty when absent or null.
std::string ReadText(const text::Json& reply, const char* name);
/// True when the member exists (with any value).
bool HasMember(const text::Json& reply, const char* name);

/// The low 32 bits of an integer read from a reply, as the 32-bit fields keep it.
inline int32_t Low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace mvgb::account
