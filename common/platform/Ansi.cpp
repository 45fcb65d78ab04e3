#include "platform/Ansi.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <optional>

namespace mvgb::os {

namespace {
std::mutex gLock;
std::string gCodePage = "GBK";
// Whether the code page holds the 128 ASCII characters as the same single bytes in both
// directions; unknown until first asked.
std::optional<bool> gAsciiSame;

// Converts with iconv; on an unconvertible or invalid sequence skips one input byte and
// appends `replacement`.
std::string Convert(const std::string& from, const std::string& to, std::string_view input,
                    std::string_view replacement) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  std::string out;
  out.reserve(input.size() * 2);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip the offending byte (a whole UTF-8 sequence for UTF-8 input).
      size_t skip = 1;
      if (from == "UTF-8") {
        const auto c = static_cast<unsigned char>(*in);
        skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (skip > inLeft) skip = inLeft;
      }
      in += skip;
      inLeft -= skip;
      out.append(replacement);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof(buffer);
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  iconv_close(cd);
  return out;
}

bool IsAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Probes the code page once: ASCII text then needs no conversion at all, which spares opening a
// converter for the many short ASCII texts (JSON replies, numbers, addresses).
bool AsciiSame(const std::string& codePage) {
  {
    std::lock_guard lock(gLock);
    if (gAsciiSame && codePage == gCodePage) return *gAsciiSame;
  }
  std::string ascii(128, '\0');
  for (int c = 0; c < 128; ++c) ascii[static_cast<size_t>(c)] = static_cast<char>(c);
  const bool same = Convert(codePage, "UTF-8", ascii, "\xEF\xBF\xBD") == ascii &&
                    Convert("UTF-8", codePage, ascii, "?") == ascii;
  std::lock_guard lock(gLock);
  if (codePage == gCodePage) gAsciiSame = same;
  return same;
}
}  // namespace

void SetAnsiCodePage(const std::string& iconvName) {
  std::lock_guard lock(gLock);
  gCodePage = iconvName.empty() ? "GBK" : iconvName;
  gAsciiSame.reset();
}

std::string AnsiCodePage() {
  std::lock_guard lock(gLock);
  return gCodePage;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  const std::string codePage = AnsiCodePage();
  if (IsAscii(utf8) && AsciiSame(codePage)) return std::string(utf8);
  return Convert("UTF-8", codePage, utf8, "?");
}

std::string AnsiToUtf8(std::string_view ansi) {
  const std::string codePage = AnsiCodePage();
  if (IsAscii(ansi) && AsciiSame(codePage)) return std::string(ansi);
  return Convert(codePage, "UTF-8", ansi, "\xEF\xBF\xBD");
}

}  // namespace mvgb::os
