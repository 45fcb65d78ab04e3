// The progress file of a download ("<target>.mvdl.json"), read when a download continues: the
// address, the server's validators, the size and the parts written so far. A record that reads
// as sound is written again with every later save, and must read back as the same record.
// The input is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "core/PartialFile.h"

namespace {
// Records are read up to 1 MiB; a little beyond that covers the cut.
constexpr size_t kMaxInput = (1u << 20) + 4096;

bool SameRecord(const mvgb::download::TProgressInfo& a, const mvgb::download::TProgressInfo& b) {
  if (a.Url != b.Url || a.ETag != b.ETag || a.LastModified != b.LastModified || a.Total != b.Total ||
      a.Segments.size() != b.Segments.size())
    return false;
  for (size_t i = 0; i < a.Segments.size(); ++i) {
    const auto& x = a.Segments[i];
    const auto& y = b.Segments[i];
    if (x.Begin != y.Begin || x.Next != y.Next || x.End != y.End) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  namespace download = mvgb::download;
  static const std::string file = download::ProgressPath(mvgb::fuzz::PrivateFolder() + "package.zip");
  mvgb::fuzz::WriteInputFile(file, data, size);

  const std::optional<download::TProgressInfo> info = download::ReadProgressFile(file);
  if (!info) return 0;
  info->HasValidator();
  const std::optional<download::TProgressInfo> again = download::TProgressInfo::FromJson(info->ToJson());
  if (!again || !SameRecord(*info, *again)) __builtin_trap();
  return 0;
}
