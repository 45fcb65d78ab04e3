/*
 * Builds small PE files in memory for the icon reader tests. MakePe files the icons under type 3
 * and the groups under type 14, and lays them out with ResourceTree as a tree at RVA 0x1000 and
 * file offset 0x200. It then puts DOS, COFF, optional and one section header in front. IconBitmap
 * and IconPng make the icon bytes. All numbers go through Put16 and Put32, which write
 * little-endian and grow the string as needed.
 */
#include "PeFixtures.h"

#include <map>

namespace mvgb::test {
namespace {

void Put16(std::string& s, size_t at, uint16_t v) {
  // Grows with zeros first, so writing past the end pads instead of overflowing.
  if (s.size() < at + 2) s.resize(at + 2);
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
// Appends at the end, since Put16 resizes to fit.
void Add16(std::string& s, uint16_t v) { Put16(s, s.size(), v); }
void Add32(std::string& s, uint32_t v) { Put32(s, s.size(), v); }

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kSectionFileOffset = 0x200;

/// The resource tree (types, names, one language each) with its data, as laid out at kSectionRva.
std::string ResourceTree(const std::map<uint16_t, std::vector<std::pair<uint16_t, std::string>>>& types) {
  size_t resources = 0;
  for (const auto& [type, items] : types) resources += items.size();
  // Directories first, then the data entries, then the data.
  const size_t rootSize = 16 + 8 * types.size();
  size_t typeDirs = 0;
  for (const auto& [type, items] : types) typeDirs += 16 + 8 * items.size();
  const size_t langDirsAt = rootSize + typeDirs;
  const size_t dataEntriesAt = langDirsAt + 24 * resources;
  size_t dataAt = dataEntriesAt + 16 * resources;

  std::string tree(dataAt, '\0');
  Put16(tree, 14, static_cast<uint16_t>(types.size()));
  size_t typeDirAt = rootSize, resourceIndex = 0, typeIndex = 0;
  for (const auto& [type, items] : types) {
    Put32(tree, 16 + 8 * typeIndex, type);
    // The high bit marks an offset to a subdirectory rather than to a data entry.
    Put32(tree, 16 + 8 * typeIndex + 4, 0x80000000u | static_cast<uint32_t>(typeDirAt));
    Put16(tree, typeDirAt + 14, static_cast<uint16_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i, ++resourceIndex) {
      const size_t langDir = langDirsAt + 24 * resourceIndex;
      const size_t dataEntry = dataEntriesAt + 16 * resourceIndex;
      Put32(tree, typeDirAt + 16 + 8 * i, items[i].first);
      Put32(tree, typeDirAt + 16 + 8 * i + 4, 0x80000000u | static_cast<uint32_t>(langDir));
      // One language entry per resource, with id 0x0409 and no high bit, so it points at the data
      // entry.
      Put16(tree, langDir + 14, 1);
      Put32(tree, langDir + 16, 0x0409);
      Put32(tree, langDir + 20, static_cast<uint32_t>(dataEntry));
      // The data entry holds the blob's RVA, meaning the section RVA plus its offset in the tree.
      Put32(tree, dataEntry, kSectionRva + static_cast<uint32_t>(dataAt));
      Put32(tree, dataEntry + 4, static_cast<uint32_t>(items[i].second.size()));
      tree += items[i].second;
      while (tree.size() % 4) tree += '\0';
      dataAt = tree.size();
    }
    typeDirAt += 16 + 8 * items.size();
    ++typeIndex;
  }
  return tree;
}

}  // namespace

std::string MakePe(const TPeSpec& spec) {
  std::map<uint16_t, std::vector<std::pair<uint16_t, std::string>>> types;
  // The std::map keeps type ids sorted, so the icons come before the groups in the root.
  for (const auto& icon : spec.Icons) types[3].push_back(icon);
  for (const auto& [id, entries] : spec.Groups) {
    std::string group;
    // Group header: reserved 0, the type from the spec, and the entry count.
    Add16(group, 0);
    Add16(group, spec.GroupType);
    Add16(group, static_cast<uint16_t>(entries.size()));
    // Each entry takes 14 bytes: width, height, two zero bytes, planes 1, bit count, a zero byte
    // size, and the icon id.
    for (const TGroupEntry& e : entries) {
      group += static_cast<char>(e.Width);
      group += static_cast<char>(e.Height);
      group += '\0';
      group += '\0';
      Add16(group, 1);
      Add16(group, e.BitCount);
      Add32(group, 0);
      Add16(group, e.IconId);
    }
    types[14].push_back({id, group});
  }
  // Without resources a 16-byte empty directory still fills the section.
  const std::string tree = spec.WithResources ? ResourceTree(types) : std::string(16, '\0');

  std::string pe(0x40, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // The offset at 0x3C points to the PE signature, placed right at 0x40.
  Put32(pe, 0x3C, 0x40);
  pe += std::string("PE\0\0", 4);
  const size_t coff = pe.size();
  const uint16_t optionalSize = spec.Is64 ? 240 : 224;
  Put16(pe, coff, spec.Is64 ? 0x8664 : 0x14C);
  Put16(pe, coff + 2, 1);
  Put16(pe, coff + 16, optionalSize);
  const size_t optional = coff + 20;
  Put16(pe, optional, spec.Is64 ? 0x20B : 0x10B);
  // The directory count sits 92 or 108 bytes into the optional header, and the resource entry is
  // the third 8-byte slot after it.
  const size_t directories = optional + (spec.Is64 ? 108 : 92);
  Put32(pe, directories, 16);
  if (spec.WithResources) {
    Put32(pe, directories + 4 + 16, kSectionRva);
    Put32(pe, directories + 4 + 20, static_cast<uint32_t>(tree.size()));
  }
  const size_t section = optional + optionalSize;
  pe.resize(section + 40, '\0');
  pe.replace(section, 5, ".rsrc");
  Put32(pe, section + 8, static_cast<uint32_t>(tree.size()));
  Put32(pe, section + 12, kSectionRva);
  Put32(pe, section + 16, static_cast<uint32_t>(tree.size()));
  Put32(pe, section + 20, kSectionFileOffset);
  // Headers end well before 0x200, for example 368 bytes for 64-bit, so this pads up to the
  // section's file offset.
  pe.resize(kSectionFileOffset, '\0');
  return pe + tree;
}

std::string IconBitmap(uint32_t side, uint16_t bits, uint8_t seed) {
  std::string d;
  Add32(d, 40);
  Add32(d, side);
  // The height is doubled because it counts both the image and the mask.
  Add32(d, side * 2);
  Add16(d, 1);
  Add16(d, bits);
  d.resize(40, '\0');
  if (bits <= 8)
    for (uint32_t i = 0; i < (1u << bits); ++i) Add32(d, 0x00000000u | seed << 8 | i);
  // Rows are padded to 32 bits. For side 32 and 8 bits, imageRow is 32 and maskRow is 4.
  const uint32_t imageRow = (side * bits + 31) / 32 * 4, maskRow = (side + 31) / 32 * 4;
  std::string pixels(imageRow * side, static_cast<char>(seed));
  if (bits == 32)
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = static_cast<char>(0xFF);  // opaque
  return d + pixels + std::string(maskRow * side, '\0');
}

std::string IconPng(uint32_t side) {
  std::string d("\x89PNG\r\n\x1a\n", 8);
  // The IHDR chunk's length field is 13.
  d += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (uint32_t v : {side, side}) {
    d += static_cast<char>(v >> 24);
    d += static_cast<char>(v >> 16 & 0xFF);
    d += static_cast<char>(v >> 8 & 0xFF);
    d += static_cast<char>(v & 0xFF);
  }
  // Bit depth 8, colour type 6 (RGBA), then default compression, filter and interlace.
  d += std::string("\x08\x06\0\0\0", 5);
  d += std::string(4, '\0');  // the header's CRC (not checked by the reader)
  return d;
}

}  // namespace mvgb::test
