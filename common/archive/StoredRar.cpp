// The layout follows the RAR 4 technote: every block starts with CRC16 (the low 16 bits of the
// CRC-32 of the block from its type byte on), type, flags and header size.
#include "archive/StoredRar.h"

namespace mvgb::archive {

namespace {

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A block: CRC16 over `body` (type byte onwards) in front of it.
std::string Block(const std::string& body) {
  std::string out;
  Put16(out, Crc32(body) & 0xFFFF);
  return out + body;
}

constexpr uint32_t kDosTime = (44u << 25) | (1u << 21) | (1u << 16);  // 2024-01-01 00:00
constexpr uint16_t kLongBlock = 0x8000;                                 // a data size follows the header
constexpr uint16_t kDirectory = 0x00E0;
constexpr uint32_t kTypeMask = 0170000, kDirectoryType = 0040000;

}  // namespace

std::string MakeStoredRar(const std::vector<TRarEntry>& entries) {
  std::string out("Rar!\x1A\x07\x00", 7);
  std::string main;
  main += '\x73';
  Put16(main, 0);   // flags
  Put16(main, 13);  // header size
  Put16(main, 0);   // reserved
  Put32(main, 0);   // reserved
  out += Block(main);

  for (const auto& e : entries) {
    const bool dir = (e.UnixMode & kTypeMask) == kDirectoryType;
    const std::string& data = e.Data;
    std::string h;
    h += '\x74';
    Put16(h, kLongBlock | (dir ? kDirectory : 0));
    Put16(h, static_cast<uint32_t>(32 + e.Path.size()));
    Put32(h, static_cast<uint32_t>(data.size()));  // packed size
    Put32(h, static_cast<uint32_t>(data.size()));  // unpacked size
    h += '\x03';                                   // host: Unix
    Put32(h, Crc32(data));
    Put32(h, kDosTime);
    h += static_cast<char>(20);                    // version needed: 2.0
    h += '\x30';                                   // method: store
    Put16(h, static_cast<uint32_t>(e.Path.size()));
    Put32(h, e.UnixMode);
    h += e.Path;
    out += Block(h) + data;
  }

  std::string end;
  end += '\x7B';
  Put16(end, 0x4000);
  Put16(end, 7);
  out += Block(end);
  return out;
}

}  // namespace mvgb::archive
