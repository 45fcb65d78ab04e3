// The JSON parse entries that outside text goes through: the strict whole-text parse and the
// lenient first-value parse (account replies, progress files, page requests, Config.txt).
#include <cstddef>
#include <cstdint>
#include <string>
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
  if (!strict) return 0;
  // The value built by moving its parts holds what the library's own builder reads from the text.
  // Its unordered form is the reference: that one never copies while it grows (the ordered one
  // does, which can take exponential time), and a repeated key keeps its last value in both.
  const std::string written = mvgb::text::WriteCompact(*strict);
  const auto reference = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (reference.is_discarded() || reference != nlohmann::json::parse(written, nullptr, false)) __builtin_trap();
  // And it reads back from its own text unchanged.
  if (mvgb::text::ParseJson(written) != strict) __builtin_trap();
  return 0;
}
