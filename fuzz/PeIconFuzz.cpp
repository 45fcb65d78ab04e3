// The icons of a program file as the install hand-off reads them: the PE headers, the resource
// tree, the first icon group and its icons' headers, and the choice of the best icon. The input
// is the program file. Every icon's bytes must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "peicon/PeIcons.h"

namespace {
// The icons of a program lie in its first megabytes; larger inputs only slow the search.
constexpr size_t kMaxInput = 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::vector<mvgb::peicon::TPeIcon> icons = mvgb::peicon::ReadFirstIconGroup({data, size});
  for (const mvgb::peicon::TPeIcon& icon : icons) {
    if (icon.Data.empty() || icon.Data.size() > size || icon.Width == 0 || icon.Height == 0) __builtin_trap();
  }
  const std::optional<size_t> best = mvgb::peicon::BestIcon(icons);
  if (best && *best >= icons.size()) __builtin_trap();
  return 0;
}
