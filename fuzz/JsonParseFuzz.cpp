// The JSON parse entries that outside text goes through: the strict whole-text parse and the
// lenient first-value parse (account replies, progress files, page requests, Config.txt), and
// writing a parsed value back to text, as replies and records do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/Json.h"

namespace {
constexpr size_t kMaxInput = 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The parse entries, each called as the code base calls them.
  const auto strict = mvgb::text::ParseJson(text);
  const auto first = mvgb::text::ParseFirstJsonValue(text);
  // A text that is one whole value is also its own first value.
  if (strict && !first) __builtin_trap();
  // What was parsed is written back and reads again as the same value.
  if (strict) {
    const auto again = mvgb::text::ParseJson(strict->dump());
    if (!again || *again != *strict) __builtin_trap();
  }
  return 0;
}
