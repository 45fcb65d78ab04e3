// A minimal RAR 4 writer: marker block, archive header, one stored file header per entry with its
// data, end-of-archive block. Enough for the installer's tests; the format is described in the
// RAR 4 technote (block CRC = low 16 bits of the CRC-32 of the block from its type byte on).
#include <cstdint>

#include "ArchiveFixtures.h"
#include "LittleEndian.h"

namespace mvgb::test {

namespace {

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
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kDirectory = 0x00E0;

uint32_t UnixMode(const TFixtureEntry& e) {
  switch (e.Kind) {
    case TFixtureEntry::Directory: return 0040755;
    case TFixtureEntry::Symlink: return 0120777;
    case TFixtureEntry::Fifo: return 0010000 | static_cast<uint32_t>(e.Mode);
    case TFixtureEntry::CharDevice: return 0020000 | static_cast<uint32_t>(e.Mode);
    case TFixtureEntry::File: break;
  }
  return 0100000 | static_cast<uint32_t>(e.Mode);
}

}  // namespace

std::string MakeStoredRar(const std::vector<TFixtureEntry>& entries) {
  std::string out("Rar!\x1A\x07\x00", 7);
  std::string main;
  main += '\x73';
  Put16(main, 0);   // flags
  Put16(main, 13);  // header size
  Put16(main, 0);   // reserved
  Put32(main, 0);   // reserved
  out += Block(main);

  for (const auto& e : entries) {
    const bool dir = e.Kind == TFixtureEntry::Directory;
    // A Unix host's entry carries its file type in the mode; a link's target is its data.
    const bool hasData = e.Kind == TFixtureEntry::File || e.Kind == TFixtureEntry::Symlink;
    const std::string data = hasData ? e.Data : std::string();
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
    Put32(h, UnixMode(e));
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

}  // namespace mvgb::test
