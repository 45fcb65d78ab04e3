#include "platform/BStr.h"

#include <cstdlib>
#include <cstring>

#include "text/Utf.h"

namespace mvgb {

namespace {
// A block for `units` characters with its length and terminator set; the characters are left to
// the caller. Null when memory runs out.
char16_t* AllocUnits(size_t units) {
  const uint32_t bytes = static_cast<uint32_t>(units * sizeof(char16_t));
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof(bytes));
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  chars[units] = u'\0';
  return chars;
}
}  // namespace

BStr BStrAlloc(std::u16string_view text) {
  char16_t* chars = AllocUnits(text.size());
  if (chars && !text.empty()) std::memcpy(chars, text.data(), text.size() * sizeof(char16_t));
  return chars;
}

BStr BStrFromUtf8(std::string_view utf8) {
  // ASCII text (long replies are written that way) widens straight into the new block, one pass
  // and no intermediate copy; any other byte takes the full conversion.
  char16_t* chars = AllocUnits(utf8.size());
  if (!chars) return nullptr;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c >= 0x80) {
      BStrFree(chars);
      return BStrAlloc(text::Utf8ToUtf16(utf8));
    }
    chars[i] = c;
  }
  return chars;
}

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
