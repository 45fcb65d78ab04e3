#pragma once
// Byte encodings of the account protocol: form URL encoding, hex, and the MD5 digest.
#include <string>
#include <string_view>

namespace mvgb::account {

/// Byte by byte: A-Z a-z 0-9 and ! $ ' ( ) * - . @ _ are copied, a space becomes '+', every other
/// byte (128 and above included) becomes '%' and two upper-case hex digits.
std::string FormUrlEncode(std::string_view text);
/// The reverse of FormUrlEncode (for the protocol's peers); a malformed escape is kept as it is.
std::string FormUrlDecode(std::string_view text);

/// Each byte as two upper-case hex digits, high digit first.
std::string HexUpper(std::string_view bytes);
/// Hex digits (either case) to bytes; empty when the text is not an even run of hex digits.
std::string HexDecode(std::string_view hex);

/// The MD5 digest (RFC 1321) of `bytes` as 32 upper-case hex digits.
std::string Md5Hex(std::string_view bytes);

}  // namespace mvgb::account
