/*
 * Extracts the icons of the first icon group from a Windows PE file held in memory and picks a
 * preferred one. ReadHeaders turns the MZ and PE headers into a TImage holding the section table
 * and the resource directory's address. ReadDirectory walks the resource tree level by level
 * (type, name, language), with TImage::Offset mapping each address to a file offset inside one
 * section's file data. FirstLanguageData resolves a resource to its bytes, ReadFirstIconGroup
 * fetches each icon the group lists, and ReadImageSize keeps only whole bitmaps or PNG images. A
 * truncated or malformed file yields fewer icons or none.
 */
#include "peicon/PeIcons.h"

#include <algorithm>
#include <cstring>

namespace mvgb::peicon {
namespace {

constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kMaxIconSide = 4096;  // far above any icon; keeps the size arithmetic small

/// Bounds-checked little-endian reads of the file: every read answers none past its end.
class TReader {
 public:
  explicit TReader(std::span<const uint8_t> file) : F(file) {}
  // Written as a subtraction so a huge offset or length cannot overflow. With a 12-byte file,
  // Has(10, 4) tests 4 <= 2 and fails, and Has(13, 0) fails on the offset alone.
  bool Has(uint64_t offset, uint64_t length) const { return offset <= F.size() && length <= F.size() - offset; }
  std::optional<uint16_t> U16(uint64_t offset) const {
    if (!Has(offset, 2)) return std::nullopt;
    return static_cast<uint16_t>(F[offset] | F[offset + 1] << 8);
  }
  std::optional<uint32_t> U32(uint64_t offset) const {
    if (!Has(offset, 4)) return std::nullopt;
    return static_cast<uint32_t>(F[offset]) | static_cast<uint32_t>(F[offset + 1]) << 8 |
           static_cast<uint32_t>(F[offset + 2]) << 16 | static_cast<uint32_t>(F[offset + 3]) << 24;
  }
  // Bounds are not checked here; callers pass a range that Has or TImage::Offset has already
  // accepted.
  std::string Bytes(uint64_t offset, uint64_t length) const {
    return std::string(reinterpret_cast<const char*>(F.data() + offset), static_cast<size_t>(length));
  }

 private:
  std::span<const uint8_t> F;
};

struct TSection {
  uint32_t VirtualAddress = 0;
  uint32_t RawSize = 0;
  uint32_t RawOffset = 0;
};

/// The file's sections and its resource directory's address, from the PE headers.
struct TImage {
  std::vector<TSection> Sections;
  uint32_t ResourceRva = 0;

  /// The file offset of `length` bytes at `rva` when they all lie in one section's file data.
  std::optional<uint64_t> Offset(const TReader& r, uint64_t rva, uint64_t length) const {
    for (const TSection& s : Sections) {
      if (rva < s.VirtualAddress) continue;
      const uint64_t into = rva - s.VirtualAddress;
      // Only the raw file data counts. Example: a section at 0x1000 with 0x200 raw bytes at file
      // offset 0x400 maps rva 0x1010 with length 8 to offset 0x410, while a range running past
      // RawSize is refused.
      if (into > s.RawSize || length > s.RawSize - into) continue;
      const uint64_t offset = static_cast<uint64_t>(s.RawOffset) + into;
      // If a matching section's file data is cut off in the buffer, later sections are still
      // tried.
      if (r.Has(offset, length)) return offset;
    }
    return std::nullopt;
  }
};

std::optional<TImage> ReadHeaders(const TReader& r) {
  if (r.U16(0) != 0x5A4D) return std::nullopt;  // "MZ"
  const auto peOffset = r.U32(0x3C);
  if (!peOffset || r.U32(*peOffset) != 0x00004550u) return std::nullopt;  // "PE\0\0"
  const uint64_t coff = static_cast<uint64_t>(*peOffset) + 4;
  const auto sectionCount = r.U16(coff + 2);
  const auto optionalSize = r.U16(coff + 16);
  if (!sectionCount || !optionalSize) return std::nullopt;
  // The COFF header holds the section count at +2 and the optional header's size at +16, and is 20
  // bytes long, so the optional header follows it directly.
  const uint64_t optional = coff + 20;
  const auto magic = r.U16(optional);
  uint64_t directoryCountAt = 0;
  // The data-directory count sits at different offsets in PE32 and PE32+ optional headers; any
  // other magic is refused.
  if (magic == 0x10B)
    directoryCountAt = optional + 92;  // 32-bit
  else if (magic == 0x20B)
    directoryCountAt = optional + 108;  // 64-bit
  else
    return std::nullopt;
  const auto directoryCount = r.U32(directoryCountAt);
  if (!directoryCount || *directoryCount < 3) return std::nullopt;
  // Each data directory is 8 bytes (address, size) and the resource table is the third one, index
  // 2. This is why at least 3 are required and the entry must lie inside the declared optional
  // header.
  const uint64_t resourceEntry = directoryCountAt + 4 + 2 * 8;
  if (resourceEntry + 8 > optional + *optionalSize) return std::nullopt;
  const auto resourceRva = r.U32(resourceEntry);
  if (!resourceRva || *resourceRva == 0) return std::nullopt;

  TImage image;
  image.ResourceRva = *resourceRva;
  // The section table starts at the optional header's declared end. Each 40-byte section header
  // has its virtual address at +12, raw size at +16 and raw data offset at +20.
  const uint64_t table = optional + *optionalSize;
  for (uint16_t i = 0; i < *sectionCount; ++i) {
    const uint64_t at = table + 40ull * i;
    const auto va = r.U32(at + 12), rawSize = r.U32(at + 16), rawOffset = r.U32(at + 20);
    if (!va || !rawSize || !rawOffset) return std::nullopt;
    image.Sections.push_back({*va, *rawSize, *rawOffset});
  }
  return image;
}

/// One entry of a resource directory: its name or id field and where it points (relative to
/// the resource directory, the subdirectory flag removed).
struct TEntry {
  uint32_t Name = 0;
  uint32_t Target = 0;
  bool Subdirectory = false;
};

/// The entries of the resource directory at `offset` (relative to the resource directory).
std::vector<TEntry> ReadDirectory(const TReader& r, const TImage& image, uint32_t offset) {
  std::vector<TEntry> entries;
  const auto header = image.Offset(r, static_cast<uint64_t>(image.ResourceRva) + offset, 16);
  if (!header) return entries;
  // A directory header is 16 bytes and ends with the counts of named and id entries. Both kinds
  // share one table of 8-byte entries after it, so the sum (at most 131070) sizes the table read.
  const uint32_t count = static_cast<uint32_t>(*r.U16(*header + 12)) + *r.U16(*header + 14);
  const auto table = image.Offset(r, static_cast<uint64_t>(image.ResourceRva) + offset + 16, 8ull * count);
  if (!table) return entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t target = *r.U32(*table + 8ull * i + 4);
    // The high bit of the target marks a subdirectory; clearing it leaves an offset from the
    // resource directory's start.
    entries.push_back({*r.U32(*table + 8ull * i), target & ~kSubdirectoryFlag, (target & kSubdirectoryFlag) != 0});
  }
  return entries;
}

std::optional<TEntry> FindId(const std::vector<TEntry>& entries, uint16_t id) {
  for (const TEntry& e : entries)
    if (e.Name == id) return e;  // a named entry has the high bit set and never equals an id
  return std::nullopt;
}

/// The bytes of the first language of a resource (`entry` is its name level); empty when any
/// step is missing or lies outside the file.
std::string FirstLanguageData(const TReader& r, const TImage& image, const TEntry& entry) {
  // A name-level entry must point to a language directory; the first language is taken whatever
  // its id.
  if (!entry.Subdirectory) return {};
  const std::vector<TEntry> languages = ReadDirectory(r, image, entry.Target);
  if (languages.empty() || languages.front().Subdirectory) return {};
  // A leaf points to an 8-byte data entry relative to the resource directory. The RVA inside it is
  // relative to the image, so it goes to Offset without ResourceRva added.
  const auto dataEntry = image.Offset(r, static_cast<uint64_t>(image.ResourceRva) + languages.front().Target, 8);
  if (!dataEntry) return {};
  const uint32_t rva = *r.U32(*dataEntry), size = *r.U32(*dataEntry + 4);
  const auto data = image.Offset(r, rva, size);
  return data ? r.Bytes(*data, size) : std::string();
}

uint32_t ReadLe32(const std::string& d, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, d.data() + at, 4);  // the project builds for little-endian machines only
  return v;
}

uint32_t ReadBe32(const std::string& d, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(d.data() + at);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

/// Sets the icon's size from its bytes; false when they are neither a whole icon bitmap (header,
/// colour table, image and mask) nor a PNG image.
bool ReadImageSize(TPeIcon& icon) {
  const std::string& d = icon.Data;
  static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
  // A PNG is recognised by its 8-byte signature and an IHDR chunk, whose big-endian width and
  // height sit at 16 and 20. The 33 bytes cover the signature and the whole IHDR chunk.
  if (d.size() >= 33 && d.compare(0, 8, kPng, 8) == 0 && d.compare(12, 4, "IHDR") == 0) {
    icon.Width = ReadBe32(d, 16);
    icon.Height = ReadBe32(d, 20);
    return icon.Width > 0 && icon.Height > 0;
  }
  if (d.size() < 40) return false;
  const uint32_t headerSize = ReadLe32(d, 0);
  const auto width = static_cast<int32_t>(ReadLe32(d, 4));
  const auto height = static_cast<int32_t>(ReadLe32(d, 8));
  // Planes come from the copied Header, which holds the same first 40 bytes as Data.
  const uint16_t planes = static_cast<uint16_t>(icon.Header[12] | icon.Header[13] << 8);
  const uint16_t bits = icon.BitCount();
  // The bitmap's height covers the colour image and the mask stacked, so it must be even and half
  // of it is the icon's side.
  if (headerSize < 40 || headerSize > d.size() || planes != 1 || width <= 0 || height <= 0 || height % 2 != 0)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (static_cast<uint32_t>(width) > kMaxIconSide || static_cast<uint32_t>(height / 2) > kMaxIconSide) return false;
  const uint64_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height / 2);
  uint64_t colours = ReadLe32(d, 32);
  // A zero colour count means the full palette for depths up to 8, for example 16 entries at 4
  // bits.
  if (colours == 0 && bits <= 8) colours = 1ull << bits;
  if (colours > 256) return false;
  // Rows are padded to 4 bytes. For a 32×32 icon at 4 bits with 16 colours and a 40-byte header:
  // imageRow = 16 and maskRow = 4, so the data must hold 40 + 64 + 20*32 = 744 bytes.
  const uint64_t imageRow = (w * bits + 31) / 32 * 4, maskRow = (w + 31) / 32 * 4;
  if (headerSize + colours * 4 + (imageRow + maskRow) * h > d.size()) return false;
  icon.Width = static_cast<uint32_t>(w);
  icon.Height = static_cast<uint32_t>(h);
  return true;
}

}  // namespace

// The first group in directory order is used, whatever its id.
std::vector<TPeIcon> ReadFirstIconGroup(std::span<const uint8_t> file) {
  std::vector<TPeIcon> icons;
  const TReader r(file);
  const std::optional<TImage> image = ReadHeaders(r);
  if (!image) return icons;
  const std::vector<TEntry> types = ReadDirectory(r, *image, 0);
  const std::optional<TEntry> groups = FindId(types, kRtGroupIcon);
  const std::optional<TEntry> iconType = FindId(types, kRtIcon);
  if (!groups || !groups->Subdirectory || !iconType || !iconType->Subdirectory) return icons;
  const std::vector<TEntry> groupNames = ReadDirectory(r, *image, groups->Target);
  if (groupNames.empty()) return icons;
  const std::string group = FirstLanguageData(r, *image, groupNames.front());
  // The group data starts with three 16-bit fields (reserved, type, count); type 1 marks icons.
  if (group.size() < 6) return icons;
  const uint16_t type = static_cast<uint16_t>(static_cast<uint8_t>(group[2]) | static_cast<uint8_t>(group[3]) << 8);
  const uint16_t count = static_cast<uint16_t>(static_cast<uint8_t>(group[4]) | static_cast<uint8_t>(group[5]) << 8);
  if (type != 1 || count == 0) return icons;
  const std::vector<TEntry> iconIds = ReadDirectory(r, *image, iconType->Target);
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = 6 + 14u * i;  // 14-byte entries; the resource id is the last 2 bytes
    if (at + 14 > group.size()) break;
    const uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(group[at + 12]) | static_cast<uint8_t>(group[at + 13]) << 8);
    const std::optional<TEntry> entry = FindId(iconIds, id);
    // The loop stops at the first entry whose icon resource is missing or empty and keeps the
    // icons gathered so far. An icon failing ReadImageSize is only skipped.
    if (!entry) break;
    TPeIcon icon;
    icon.Data = FirstLanguageData(r, *image, *entry);
    if (icon.Data.empty()) break;
    std::memcpy(icon.Header.data(), icon.Data.data(), std::min<size_t>(40, icon.Data.size()));
    if (ReadImageSize(icon)) icons.push_back(std::move(icon));
  }
  return icons;
}

std::optional<size_t> BestIcon(const std::vector<TPeIcon>& icons) {
  // Sides are tried from largest to smallest and, within a side, depths from deepest; the first
  // icon in order matching both wins. With a 48×48 and a 32×32 icon, both 32-bit, the 48×48 index
  // is returned. A side or depth outside these lists is never chosen.
  static constexpr uint32_t kSizes[] = {256, 64, 48, 40, 32, 16};
  static constexpr uint16_t kBits[] = {32, 24, 8, 4};
  for (const uint32_t side : kSizes)
    for (const uint16_t bits : kBits)
      for (size_t i = 0; i < icons.size(); ++i)
        if (icons[i].Width == side && icons[i].Height == side && icons[i].BitCount() == bits) return i;
  return std::nullopt;
}

}  // namespace mvgb::peicon
