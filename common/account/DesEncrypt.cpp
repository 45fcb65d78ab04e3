#include "account/DesEncrypt.h"

#include <nettle/des.h>

#include <cstdint>
#include <vector>

#include "account/Encoding.h"

namespace mvgb::account {

namespace {

// The DES key schedule of the first 8 bytes of `key`, zero-padded. Weak keys are used as they
// are: the protocol's keys come from the server and must work whatever they are.
des_ctx KeySchedule(std::string_view key) {
  uint8_t bytes[DES_KEY_SIZE] = {};
  for (size_t i = 0; i < DES_KEY_SIZE && i < key.size(); ++i) bytes[i] = static_cast<uint8_t>(key[i]);
  des_ctx ctx;
  des_set_key(&ctx, bytes);  // false only for weak keys; the schedule is set up all the same
  return ctx;
}

}  // namespace

std::string DesEncryptHex(std::string_view text, std::string_view key) {
  if (!text.empty() && text.back() == '\0') throw TDesError("Error: the last char is NULL char.");
  std::vector<uint8_t> block((text.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * DES_BLOCK_SIZE, 0);
  for (size_t i = 0; i < text.size(); ++i) block[i] = static_cast<uint8_t>(text[i]);
  if (block.empty()) return {};
  des_ctx ctx = KeySchedule(key);
  des_encrypt(&ctx, block.size(), block.data(), block.data());
  return HexUpper(std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
}

std::string DesDecryptHex(std::string_view hex, std::string_view key) {
  const std::string bytes = HexDecode(hex);
  if (bytes.empty() || bytes.size() % DES_BLOCK_SIZE != 0) return {};
  std::vector<uint8_t> block(bytes.begin(), bytes.end());
  des_ctx ctx = KeySchedule(key);
  des_decrypt(&ctx, block.size(), block.data(), block.data());
  size_t end = block.size();
  while (end > 0 && block[end - 1] == 0) --end;
  return std::string(reinterpret_cast<const char*>(block.data()), end);
}

}  // namespace mvgb::account
