/*
 * Reads one section of a profile file a line at a time, so memory stays bounded however large the
 * file is. TLineReader keeps its buffer and position between calls. On its first call it picks the
 * encoding from a byte-order mark, then splits the bytes at newline units and turns each line into
 * UTF-8. ReadSection cuts each line at a zero, trims it, follows section headers to learn whether
 * it is inside the wanted section, and stores key/value pairs while it is.
 */
#include "ProfileFile.h"

#include <cstdio>
#include <memory>

#include "platform/Ansi.h"
#include "text/Utf.h"

namespace mvgb::game {

namespace {

// Ansi stays in effect when the file starts with no known byte-order mark.
enum class TEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Splits the byte stream into lines of the file's encoding and converts each to UTF-8.
class TLineReader {
 public:
  explicit TLineReader(FILE* file) : FFile(file) {}

  // Gives false only when no byte was left to read, so a last line without a newline is still
  // returned.
  bool Next(std::string& line) {
    if (!FStarted) DetectEncoding();
    std::string raw;
    bool any = false;
    // UTF-16 is stepped two bytes at a time, so a newline is only matched on a code-unit boundary.
    const size_t unit = IsUtf16() ? 2 : 1;
    while (true) {
      if (FPos + unit > FBuffer.size() && !Refill(unit)) break;
      any = true;
      const char* p = FBuffer.data() + FPos;
      FPos += unit;
      if (IsNewline(p)) return Convert(raw, line);
      // Bytes past the limit are consumed but dropped, so an overlong line still ends at its own
      // newline; a 70000-byte line keeps its first 65536 bytes.
      if (raw.size() + unit <= TProfileFile::kMaxLineBytes) raw.append(p, unit);
    }
    if (!any) return false;
    return Convert(raw, line);
  }

 private:
  bool IsUtf16() const { return FEncoding == TEncoding::Utf16LE || FEncoding == TEncoding::Utf16BE; }

  bool IsNewline(const char* p) const {
    if (FEncoding == TEncoding::Utf16LE) return p[0] == '\n' && p[1] == 0;
    if (FEncoding == TEncoding::Utf16BE) return p[0] == 0 && p[1] == '\n';
    return *p == '\n';
  }

  // Keeps unread bytes and appends the next block; false at the end of the file (a trailing
  // odd byte of a UTF-16 file is dropped).
  bool Refill(size_t unit) {
    // Dropping the consumed bytes keeps the buffer near one block plus a partial unit.
    FBuffer.erase(0, FPos);
    FPos = 0;
    while (FBuffer.size() < unit) {
      char block[64 * 1024];
      const size_t n = std::fread(block, 1, sizeof(block), FFile);
      if (n == 0) return false;
      FBuffer.append(block, n);
    }
    return true;
  }

  void DetectEncoding() {
    FStarted = true;
    // A file shorter than three bytes keeps what was read, and the size checks below guard the
    // compares; without a mark FPos stays 0, so those bytes start the first line.
    Refill(3);
    if (FBuffer.size() >= 3 && FBuffer.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      FEncoding = TEncoding::Utf8;
      FPos = 3;
    } else if (FBuffer.size() >= 2 && FBuffer.compare(0, 2, "\xFF\xFE") == 0) {
      FEncoding = TEncoding::Utf16LE;
      FPos = 2;
    } else if (FBuffer.size() >= 2 && FBuffer.compare(0, 2, "\xFE\xFF") == 0) {
      FEncoding = TEncoding::Utf16BE;
      FPos = 2;
    }
  }

  bool Convert(const std::string& raw, std::string& line) const {
    if (IsUtf16()) {
      // Dividing by two drops an odd trailing byte.
      std::u16string units(raw.size() / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(raw[2 * i]);
        const auto b = static_cast<unsigned char>(raw[2 * i + 1]);
        // For little-endian, bytes 0x41 0x00 give 0x0041; for big-endian they give 0x4100.
        units[i] = FEncoding == TEncoding::Utf16LE ? static_cast<char16_t>(a | (b << 8))
                                                   : static_cast<char16_t>((a << 8) | b);
      }
      line = text::Utf16ToUtf8(units);
    } else if (FEncoding == TEncoding::Utf8) {
      line = text::Utf16ToUtf8(text::Utf8ToUtf16(raw));  // invalid sequences become U+FFFD
    } else {
      line = os::AnsiToUtf8(raw);
    }
    return true;
  }

  FILE* FFile;
  std::string FBuffer;
  size_t FPos = 0;
  bool FStarted = false;
  TEncoding FEncoding = TEncoding::Ansi;
};

// Profile texts end at a zero character, as in the zero-terminated buffers of the profile API.
std::string CutAtZero(std::string text) {
  const auto zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// A value needs at least two characters and the same quote at both ends: 'abc' becomes abc, but
// "abc' stays as it is.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::optional<TProfileSection> TProfileFile::ReadSection(const std::string& path, std::string_view section) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  const std::string wanted = text::AsciiLower(text::TrimControl(section));
  TLineReader reader(file.get());
  TProfileSection values;
  bool inSection = false;
  std::string line;
  while (reader.Next(line)) {
    const std::string trimmed = text::TrimControl(CutAtZero(line));
    if (!trimmed.empty() && trimmed.front() == '[') {
      // The next header after the wanted section ends the read.
      if (inSection) break;  // only the first section of that name is read
      const auto close = trimmed.find(']');
      // A header with no ']' takes the rest of the line as its name.
      const std::string name = trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      inSection = text::AsciiLower(text::TrimControl(name)) == wanted;
      continue;
    }
    if (!inSection) continue;
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = text::AsciiLower(text::TrimControl(std::string_view(trimmed).substr(0, eq)));
    if (key.empty()) continue;
    // try_emplace keeps the first value of a repeated key.
    values.try_emplace(key, Unquote(text::TrimControl(std::string_view(trimmed).substr(eq + 1))));
  }
  return values;
}

}  // namespace mvgb::game
