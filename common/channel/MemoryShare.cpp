#include "channel/MemoryShare.h"

#include <algorithm>
#include <cstring>

#include "platform/Ansi.h"
#include "text/Utf.h"

namespace mvgb::channel {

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
  const auto* bytes = reinterpret_cast<const char*>(FSection->Data());
  size_t used = kAreaSize;
  for (uint64_t word = 0; used >= sizeof word; used -= sizeof word) {  // eight bytes at a time
    std::memcpy(&word, bytes + used - sizeof word, sizeof word);
    if (word != 0) break;
  }
  while (used > 0 && bytes[used - 1] == '\0') --used;
  return text::TrimControl(os::AnsiToUtf8(std::string_view(bytes, used)));
}

}  // namespace mvgb::channel
