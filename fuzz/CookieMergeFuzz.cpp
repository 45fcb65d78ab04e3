// The cookie text the HTTP client keeps: every Set-Cookie value a server sends is merged into it.
// The input is the kept text and the received value, separated by the first zero byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/CookieMerge.h"

namespace {
// Merging compares every received entry with every kept one: texts of a few kilobytes, as
// headers are, keep each run short.
constexpr size_t kMaxInput = 8 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string_view current = input.substr(0, zero);
  const std::string_view received = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

  // The merged text is what the next value merges into.
  const std::string merged = mvgb::http::MergeCookie(current, received);
  mvgb::http::MergeCookie(merged, current);
  return 0;
}
