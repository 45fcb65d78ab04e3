#include "channel/MemoryShare.h"

#include <algorithm>
#include <cstring>

#include "platform/Ansi.h"
#include "text/Utf.h"

namespace mvgb::channel {

namespace {

const uint8_t kZeros[TMemoryShare::kAreaSize] = {};

// The length up to the last non-zero byte. A reply text holds no zero byte, so the first zero
// usually starts the fill; only when something follows it is the area searched from the end.
size_t UsedLength(const uint8_t* bytes, size_t size) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes, 0, size));
  if (!zero) return size;
  const size_t first = static_cast<size_t>(zero - bytes);
  if (std::memcmp(zero, kZeros, size - first) == 0) return first;
  size_t used = size;
  while (used > first && bytes[used - 1] == 0) --used;
  return used;
}

}  // namespace

TMemoryShare::TMemoryShare(const std::string& name, os::SharedMemory::Mode mode)
    : FName(name),
      FSection(std::make_unique<os::SharedMemory>(name, kAreaSize, mode)) {}

TMemoryShare::~TMemoryShare() = default;

bool TMemoryShare::Valid() const { return FSection->Valid() && FSection->Size() >= kAreaSize; }

void TMemoryShare::Clear() {
  if (Valid()) std::memset(FSection->Data(), 0, kAreaSize);
}

bool TMemoryShare::Write(const void* data, size_t length) {
  if (!Valid()) return false;
  if (data && length > 0) std::memcpy(FSection->Data(), data, std::min(length, kAreaSize));
  return true;
}

std::string TMemoryShare::Read(size_t count) const {
  if (!Valid()) return {};
  return std::string(reinterpret_cast<const char*>(FSection->Data()), std::min(count, kAreaSize));
}

bool TMemoryShare::WriteText(const std::string& utf8) {
  if (!Valid()) return false;
  Clear();
  const std::string ansi = os::Utf8ToAnsi(utf8);
  return Write(ansi.data(), ansi.size());
}

std::string TMemoryShare::ReadText() const {
  if (!Valid()) return {};
  // Only the bytes up to the last non-zero one are converted: the zero fill after them would
  // become control characters that the trim removes anyway, so the text is the same.
  return text::TrimControl(os::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(FSection->Data()),
                                                           UsedLength(FSection->Data(), kAreaSize))));
}

}  // namespace mvgb::channel
