#include "channel/PageApiChannel.h"

#include <time.h>

#include <cstdio>
#include <random>

#include "text/Utf.h"

namespace mvgb::channel {

std::optional<os::WindowHandle> FindBoxWindow() { return os::FindWindow(kBoxClassName, kBoxTitle); }

namespace {
uint32_t CounterLow32() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return static_cast<uint32_t>(time(nullptr));
  const uint64_t ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  return static_cast<uint32_t>(ns);
}
}  // namespace

std::string NewShareName() {
  std::mt19937 generator(CounterLow32());
  std::uniform_int_distribution<int> number(0, 99);
  char name[16];
  std::snprintf(name, sizeof(name), "nixo.%d", number(generator));
  return name;
}

std::unique_ptr<TMemoryShare> CreateReplyArea(int maxDraws) {
  for (int draw = 0; draw < maxDraws; ++draw) {
    auto area = std::make_unique<TMemoryShare>(NewShareName(), os::SharedMemory::Mode::CreateNew);
    if (area->Valid()) return area;
  }
  return nullptr;
}

bool SendToBox(const os::WindowHandle& window, const std::string& request, int timeoutMs) {
  const std::u16string text = text::Utf8ToUtf16(request);
  if (text.size() <= 2) return false;
  // The send itself checks that the handle is still a window: a window that is gone takes no
  // message (its endpoint refuses), so nothing is sent and the answer is false, as an IsWindow
  // check first would give, without asking the endpoint twice.
  return os::SendCopyData(window, 0, text.data(), text.size() * sizeof(char16_t), timeoutMs).has_value();
}

std::string ReadCopyDataText(const std::vector<uint8_t>& data) {
  std::u16string text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return text::Utf16ToUtf8(text);
}

}  // namespace mvgb::channel
