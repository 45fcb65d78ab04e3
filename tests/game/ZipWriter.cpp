// A minimal zip writer whose headers say what the test wants them to say: local headers, data,
// central directory, end record; zip64 extra fields for sizes of 4 GiB and more. Used for
// members that claim another size than they unpack to.
#include <zlib.h>

#include <stdexcept>

#include "ArchiveFixtures.h"
#include "LittleEndian.h"

namespace mvgb::test {

namespace {

constexpr uint32_t kNoFit = 0xFFFFFFFFu;  // a 32-bit size field that defers to the zip64 extra
constexpr uint16_t kUtf8Names = 0x0800;
constexpr uint16_t kDosTime = 0, kDosDate = (44u << 9) | (1u << 5) | 1u;  // 2024-01-01

bool NeedsZip64(const TZipMember& m) { return m.DeclaredSize >= kNoFit || m.Packed.size() >= kNoFit; }

// The fields both headers share, from "version needed" to the extra field's length.
std::string CommonFields(const TZipMember& m, uint16_t extraLength) {
  const bool zip64 = NeedsZip64(m);
  std::string out;
  Put16(out, zip64 ? 45 : 20);
  Put16(out, kUtf8Names);
  Put16(out, m.Deflated ? 8 : 0);
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, m.Crc);
  Put32(out, zip64 ? kNoFit : static_cast<uint32_t>(m.Packed.size()));
  Put32(out, zip64 ? kNoFit : static_cast<uint32_t>(m.DeclaredSize));
  Put16(out, static_cast<uint32_t>(m.Name.size()));
  Put16(out, extraLength);
  return out;
}

std::string Zip64Extra(const TZipMember& m) {
  if (!NeedsZip64(m)) return {};
  std::string out;
  Put16(out, 0x0001);
  Put16(out, 16);
  Put64(out, m.DeclaredSize);
  Put64(out, m.Packed.size());
  return out;
}

// Raw deflate data of one MiB of zeros, ending on a full flush: the packer starts afresh after
// it, so copies of it in a row are one valid stream of as many MiB.
std::string DeflatedMebibyteOfZeros() {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string zeros(1 << 20, '\0'), out(64 * 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(zeros.data());
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FULL_FLUSH);
  deflateEnd(&z);
  if (r != Z_OK || z.avail_in != 0 || z.avail_out == 0) throw std::runtime_error("deflate");
  out.resize(out.size() - z.avail_out);
  return out;
}

}  // namespace

TZipMember StoredMember(const std::string& name, const std::string& data, uint64_t declaredSize) {
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  return {name, data, crc, declaredSize == UINT64_MAX ? data.size() : declaredSize, false};
}

TZipMember ZerosMember(const std::string& name, unsigned mebibytes, uint64_t declaredSize) {
  const std::string block = DeflatedMebibyteOfZeros();
  std::string packed;
  packed.reserve(block.size() * mebibytes + 2);
  for (unsigned i = 0; i < mebibytes; ++i) packed += block;
  packed += std::string("\x03\x00", 2);  // an empty final block with fixed codes
  const std::string mebibyte(1 << 20, '\0');
  const uLong one = crc32(0, reinterpret_cast<const Bytef*>(mebibyte.data()), static_cast<uInt>(mebibyte.size()));
  uLong crc = 0;
  for (unsigned i = 0; i < mebibytes; ++i) crc = crc32_combine(crc, one, static_cast<z_off_t>(mebibyte.size()));
  return {name, packed, static_cast<uint32_t>(crc), declaredSize, true};
}

std::string MakeZip(const std::vector<TZipMember>& members) {
  std::string out, central;
  for (const auto& m : members) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const std::string extra = Zip64Extra(m);
    Put32(out, 0x04034b50);
    out += CommonFields(m, static_cast<uint16_t>(extra.size())) + m.Name + extra + m.Packed;

    Put32(central, 0x02014b50);
    Put16(central, (3u << 8) | 20);  // made on Unix
    central += CommonFields(m, static_cast<uint16_t>(extra.size()));
    Put16(central, 0);  // comment length
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0100644u << 16);
    Put32(central, offset);
    central += m.Name + extra;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

}  // namespace mvgb::test
