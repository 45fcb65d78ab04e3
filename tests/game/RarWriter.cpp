// The installer's rar fixtures through the shared stored-RAR writer: every kind of entry a Unix
// host can record, a link's target as its data.
#include "ArchiveFixtures.h"
#include "archive/StoredRar.h"

namespace mvgb::test {

namespace {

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
  std::vector<archive::TRarEntry> rar;
  for (const auto& e : entries) {
    const bool hasData = e.Kind == TFixtureEntry::File || e.Kind == TFixtureEntry::Symlink;
    rar.push_back({e.Path, hasData ? e.Data : std::string(), UnixMode(e)});
  }
  return archive::MakeStoredRar(rar);
}

}  // namespace mvgb::test
