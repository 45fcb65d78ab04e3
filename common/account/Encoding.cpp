/*
 * Implements the protocol's byte encodings over one digit table, so the encoders always write
 * upper-case hex while the decoders accept either case through HexValue. The MD5 digest comes from
 * nettle and is written through HexUpper.
 */
#include "account/Encoding.h"

#include <nettle/md5.h>

#include <cstdint>
#include <cstring>

namespace mvgb::account {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The zero check is needed because strchr also finds the list's terminating zero, so a zero byte
// would otherwise be copied instead of becoming "%00".
bool CopiedAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("!$'()*-.@_", c) != nullptr);
}

}  // namespace

std::string FormUrlEncode(std::string_view text) {
  std::string out;
  // Worst case, every byte becomes three characters.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (CopiedAsIs(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // For example, byte 0xE4 gives 'E' from 0xE4 >> 4 = 14 and '4' from 0xE4 & 15, so the output
      // is "%E4".
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
  }
  return out;
}

std::string FormUrlDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string HexUpper(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

std::string HexDecode(std::string_view hex) {
  // Rejecting odd lengths up front guarantees that hex[i + 1] exists in the loop.
  if (hex.size() % 2 != 0) return {};
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    // One bad pair discards the whole result, which then cannot be told from the result of empty
    // input.
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof(digest), digest);
  // The 16-byte digest becomes 32 characters.
  return HexUpper(std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

}  // namespace mvgb::account
