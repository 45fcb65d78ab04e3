/*
 * Builds a 64 x 64 RGB PNG in memory. Pixels are laid out row by row, deflated with zlib, then
 * wrapped in the PNG signature and the IHDR, IDAT and IEND chunks. The id picks the background
 * from six colours, so the same id always gives the same picture.
 */
#include "HeadPicture.h"

#include <zlib.h>

#include <array>

namespace mvgb::portal {

namespace {
constexpr int kSize = 64;

void PutBigEndian(std::string& out, uint32_t v) {
  // Most significant byte first, as PNG stores lengths and sizes: 64 becomes 00 00 00 40.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  // The CRC covers the four type letters and the data, not the length before them.
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A head (circle) over shoulders (the upper half of a wide ellipse).
bool InFigure(int x, int y) {
  const int hx = x - 32, hy = y - 24;
  if (hx * hx + hy * hy <= 12 * 12) return true;
  const int sx = x - 32, sy = y - 64;
  // The head is a circle of radius 12 at (32, 24). The shoulders are a circle of radius 26 centred
  // on the bottom edge and cut off above y 40. Integer division truncates each term, so (32, 40)
  // gives 85 and is inside.
  return y >= 40 && sx * sx * 100 / (26 * 26) + sy * sy * 100 / (26 * 26) <= 100;
}
}  // namespace

std::string HeadPicturePng(int32_t uid) {
  static const std::array<std::array<uint8_t, 3>, 6> kColours = {{
      {0x3A, 0x7B, 0xD5}, {0xE0, 0x6C, 0x3C}, {0x4C, 0xAF, 0x50}, {0x9C, 0x27, 0xB0}, {0x00, 0x96, 0x88}, {0xC2, 0x18, 0x5B}}};
  // Casting first keeps negative ids in range: -1 becomes 4294967295, which picks entry 3.
  const auto& bg = kColours[static_cast<uint32_t>(uid) % kColours.size()];
  std::string raw;
  // Each of the 64 rows holds one filter byte and 192 colour bytes, 12352 bytes in all.
  raw.reserve(kSize * (1 + kSize * 3));
  for (int y = 0; y < kSize; ++y) {
    raw += '\0';  // no row filter
    for (int x = 0; x < kSize; ++x) {
      const bool figure = InFigure(x, y);
      for (int c = 0; c < 3; ++c) raw += static_cast<char>(figure ? 0xF4 : bg[c]);
    }
  }
  // compressBound gives a buffer the zlib stream always fits in; compress2 then reports the real
  // size, and resize trims to it.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  packed.resize(packedSize);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutBigEndian(header, kSize);
  PutBigEndian(header, kSize);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace mvgb::portal
