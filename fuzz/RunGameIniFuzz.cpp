// "RunGame.ini", the game package's description, as the installer reads it after unpacking: the
// "setup" section (ANSI, UTF-8 or UTF-16 with a byte-order mark) turned into the game record
// that goes to the records database. The input is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "GameDescription.h"
#include "text/Json.h"

namespace {
// Lines are kept to 64 KiB each; inputs a few times that cover long lines and several of them.
constexpr size_t kMaxInput = 256 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  static const std::string file = mvgb::fuzz::PrivateFolder() + mvgb::game::kDescriptionFileName;
  mvgb::fuzz::WriteInputFile(file, data, size);
  const mvgb::text::Json record = mvgb::game::ReadGameRecord(file);
  mvgb::text::WriteCompactAscii(record);
  return 0;
}
