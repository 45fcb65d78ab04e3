#pragma once
// Base64 of RFC 4648 (standard alphabet, '=' padding).
#include <string>
#include <string_view>

namespace mvgb::text {

std::string Base64Encode(std::string_view bytes);
/// Decodes, skipping every character outside the alphabet (line breaks, spaces, stray signs);
/// decoding stops at the first '='. A trailing group of one character is dropped.
std::string Base64Decode(std::string_view text);

}  // namespace mvgb::text
