#include "platform/BStr.h"

#include <cstdlib>
#include <cstring>

#include "text/Utf.h"

namespace mvgb {

BStr BStrAlloc(std::u16string_view text) {
  const uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(char16_t));
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof(bytes));
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (bytes) std::memcpy(chars, text.data(), bytes);
  chars[text.size()] = u'\0';
  return chars;
}

BStr BStrFromUtf8(std::string_view utf8) { return BStrAlloc(text::Utf8ToUtf16(utf8)); }

void BStrFree(BStr text) {
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

uint32_t BStrLen(const char16_t* text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - sizeof(uint32_t), sizeof(bytes));
  return bytes / sizeof(char16_t);
}

std::u16string_view BStrView(const char16_t* text) {
  return text ? std::u16string_view(text, BStrLen(text)) : std::u16string_view();
}

std::string BStrToUtf8(const char16_t* text) { return text::Utf16ToUtf8(BStrView(text)); }

}  // namespace mvgb
