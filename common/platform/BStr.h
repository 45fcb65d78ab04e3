#pragma once
// BStr: the text type of the COM-style interfaces. A char16_t* to the first character, with the
// byte length as a 32-bit number just before it and a zero after the text. Allocated with malloc
// and freed with free, so any module can free a text another module made.
#include <cstdint>
#include <string>
#include <string_view>

namespace mvgb {

using BStr = char16_t*;

/// A new BStr holding `text` (never null, also for empty text). Free with BStrFree.
BStr BStrAlloc(std::u16string_view text);
/// A new BStr from UTF-8 text.
BStr BStrFromUtf8(std::string_view utf8);
/// Frees a BStr; null is ignored.
void BStrFree(BStr text);
/// Length in characters (the stored byte length / 2); 0 for null.
uint32_t BStrLen(const char16_t* text);
/// The characters of a BStr (empty for null).
std::u16string_view BStrView(const char16_t* text);
/// The text of a BStr as UTF-8 (empty for null).
std::string BStrToUtf8(const char16_t* text);

/// Owns a BStr for the length of a scope.
class BStrHolder {
 public:
  BStrHolder() = default;
  explicit BStrHolder(BStr text) : FText(text) {}
  ~BStrHolder() { BStrFree(FText); }
  BStrHolder(const BStrHolder&) = delete;
  BStrHolder& operator=(const BStrHolder&) = delete;
  BStr* Out() { BStrFree(FText); FText = nullptr; return &FText; }
  BStr Get() const { return FText; }
  std::string Utf8() const { return BStrToUtf8(FText); }
 private:
  BStr FText = nullptr;
};

}  // namespace mvgb
