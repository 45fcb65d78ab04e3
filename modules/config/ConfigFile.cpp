/*
 * Reads and writes the settings file as one JSON object. LoadConfig reads the bytes, decodes them
 * to UTF-8 and parses them strictly. FindMember and SetMember walk dotted keys through nested
 * objects. SaveConfig writes the whole object to a file beside the target and renames it over the
 * target.
 */
#include "ConfigFile.h"

#include <sys/stat.h>  // fchmod
#include <unistd.h>    // write, fsync, close, unlink

#include <cerrno>
#include <cstdio>   // rename
#include <cstdlib>  // mkstemp
#include <fstream>

#include "platform/Paths.h"
#include "text/Utf.h"

namespace mvgb::config {

namespace {
// A settings file is a few hundred bytes; anything far larger is not ours to parse.
constexpr std::streamoff kMaxFileSize = 16 * 1024 * 1024;

std::optional<std::string> ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // The file is opened at its end, so tellg gives the size; a 0-byte file skips the read.
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxFileSize) return std::nullopt;
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

std::string DecodeFileText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    // The pairs after the mark are read little-endian and an odd last byte is dropped: FF FE 41 00
    // gives "A".
    std::u16string wide((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) |
                                      (static_cast<uint8_t>(bytes[3 + 2 * i]) << 8));
    return text::Utf16ToUtf8(wide);
  }
  std::u16string wide(bytes.size(), u'\0');
  // Each byte becomes its own code point, so byte E9 becomes U+00E9, and a multi-byte UTF-8
  // sequence becomes several characters.
  for (size_t i = 0; i < bytes.size(); ++i) wide[i] = static_cast<uint8_t>(bytes[i]);
  return text::Utf16ToUtf8(wide);
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& file) {
  const auto pos = file.rfind('/');
  // The trailing '/' is kept: "/a/b/Config.txt" gives "/a/b/".
  return pos == std::string::npos ? std::string("./") : file.substr(0, pos + 1);
}
}  // namespace

std::optional<text::Json> LoadConfig(const std::string& file) {
  // A missing file loads as an empty object, so the first save creates the file.
  if (!os::FileExists(file)) return text::Json::object();
  const std::optional<std::string> bytes = ReadBytes(file);
  if (!bytes) return std::nullopt;
  const std::string utf8 = DecodeFileText(*bytes);
  std::optional<text::Json> config = text::ParseJson(utf8);
  if (!config || !config->is_object()) return std::nullopt;
  return config;
}

bool SaveConfig(const std::string& file, const text::Json& config) {
  const std::string data = text::WriteIndentedAscii(config);
  // The temporary file sits in the same folder, so the rename stays on one file system and
  // replaces the target in a single step.
  std::string aside = FolderOf(file) + ".Config.txt.XXXXXX";
  const int fd = mkstemp(aside.data());  // created 0600
  if (fd < 0) return false;
  // The data is synced before the rename, so it reaches the disk before the name points at it.
  const bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(aside.c_str(), file.c_str()) != 0) {
    // On any failure, including a failed rename, the temporary file is removed and the old file is
    // left as it was.
    unlink(aside.c_str());
    return false;
  }
  return true;
}

const text::Json* FindMember(const text::Json& config, std::string_view key) {
  const text::Json* node = &config;
  size_t start = 0;
  while (true) {
    const size_t dot = key.find('.', start);
    // "Settings.SpeedLimit.Up" is walked as "Settings", then "SpeedLimit", then "Up"; two dots in
    // a row look up an empty name.
    const std::string part(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!node->is_object()) return nullptr;
    const auto it = node->find(part);
    if (it == node->end()) return nullptr;
    node = &*it;
    if (dot == std::string_view::npos) return node;
    start = dot + 1;
  }
}

void SetMember(text::Json& config, std::string_view key, text::Json value) {
  text::Json* node = &config;
  size_t start = 0;
  while (true) {
    const size_t dot = key.find('.', start);
    const std::string part(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // A scalar in the way is replaced: with "Settings" equal to 5, setting "Settings.GamesPath"
    // leaves {"GamesPath": value}.
    if (!node->is_object()) *node = text::Json::object();
    if (dot == std::string_view::npos) {
      (*node)[part] = std::move(value);
      return;
    }
    // operator[] creates a missing member as null, which the next step turns into an object.
    node = &(*node)[part];
    start = dot + 1;
  }
}

}  // namespace mvgb::config
