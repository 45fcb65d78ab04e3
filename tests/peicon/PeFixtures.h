#pragma once
// Small Windows program files made by the tests: PE headers (32- or 64-bit), one section
// holding a resource tree of icon groups and icons, and the icons' bitmaps.
#include <cstdint>
#include <string>
#include <vector>

namespace mvgb::test {

/// One entry of an icon group: the size and depth it announces and its icon's resource id.
struct TGroupEntry {
  uint8_t Width = 0;
  uint8_t Height = 0;
  uint16_t BitCount = 0;
  uint16_t IconId = 0;
};

struct TPeSpec {
  bool Is64 = false;
  std::vector<std::pair<uint16_t, std::string>> Icons;                // resource id, bytes
  std::vector<std::pair<uint16_t, std::vector<TGroupEntry>>> Groups;  // resource id, entries
  uint16_t GroupType = 1;  // the group header's type field
  bool WithResources = true;
};

/// The program file.
std::string MakePe(const TPeSpec& spec);
/// An icon bitmap: header (the height counting both masks), colour table, image and mask.
/// The pixels are a solid colour of `seed`.
std::string IconBitmap(uint32_t side, uint16_t bits, uint8_t seed = 0x40);
/// The start of a PNG image of that size (signature and header chunk), as a compressed icon
/// entry begins.
std::string IconPng(uint32_t side);

}  // namespace mvgb::test
