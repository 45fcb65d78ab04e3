#pragma once
// DesEncryptHex: single DES in ECB mode over zero-padded 8-bit text, written as upper-case hex.
// Used for the account password, the event reports and the game host's arguments.
#include <stdexcept>
#include <string>
#include <string_view>

namespace mvgb::account {

/// Raised for a text whose last byte is zero (the padding could not be told from the text).
class TDesError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Encrypts `text` (bytes) under the first 8 bytes of `key` (shorter keys are padded with zero
/// bytes; parity bits are ignored). The text is padded with zero bytes to a multiple of 8; an
/// empty text gives an empty result. Throws TDesError("Error: the last char is NULL char.") when
/// the text ends in a zero byte.
std::string DesEncryptHex(std::string_view text, std::string_view key);

/// The reverse, for peers of the protocol (the portal's account server, tests): hex digits to
/// bytes, decrypted, trailing zero bytes removed. Empty on malformed hex.
std::string DesDecryptHex(std::string_view hex, std::string_view key);

}  // namespace mvgb::account
