#pragma once
// The icons of a Windows program file (PE, 32- or 64-bit), read as data: nothing in it runs.
// Only the first icon group counts, as the desktop shows it. Every offset and size taken from
// the file is checked against the file before it is used; a malformed file gives fewer icons or
// none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mvgb::peicon {

/// One image of the first icon group.
struct TPeIcon {
  std::string Data;                 // the icon resource's bytes (a bitmap or a PNG image)
  std::array<uint8_t, 40> Header{};  // the first 40 bytes of Data (zeros past its end)
  uint32_t Width = 0;               // the image's own size (a bitmap's height holds two masks)
  uint32_t Height = 0;
  /// The 16-bit field at offset 14 of the header: the bit count of a bitmap; whatever bytes a
  /// PNG image has there.
  uint16_t BitCount() const { return static_cast<uint16_t>(Header[14] | Header[15] << 8); }
};

/// The images of the first icon group, in the group's order, up to the first entry whose icon
/// resource is missing or empty; entries whose bytes are neither a bitmap nor a PNG image are
/// left out. Empty when the file is not a PE file, has no icon group, or the group's header is
/// not an icon group's (type 1, at least one entry).
std::vector<TPeIcon> ReadFirstIconGroup(std::span<const uint8_t> file);

/// The index of the preferred icon: the sizes 256, 64, 48, 40, 32, 16 (square) in that order,
/// for each the bit counts 32, 24, 8, 4; the first icon matching the first pair that has one.
std::optional<size_t> BestIcon(const std::vector<TPeIcon>& icons);

}  // namespace mvgb::peicon
