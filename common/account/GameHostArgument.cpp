/*
 * Writes and reads the encrypted game host argument. Encoding builds a {"title","url"} object,
 * writes it as compact ASCII JSON, and DES-encrypts that text under the key, with both converted
 * to the ANSI code page. Decoding checks the argument's shape before decrypting, converts the
 * plain text back to UTF-8 and parses it. It then requires a string "url" with an accepted scheme.
 * Each refusal sets `error` to its own message and returns nullopt.
 */
#include "account/GameHostArgument.h"

#include <algorithm>
#include <cctype>

#include "account/DesEncrypt.h"
#include "platform/Ansi.h"
#include "text/Json.h"

namespace mvgb::account {
namespace {

// Empty text passes this check, so the caller rejects empty arguments separately.
bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

/// The scheme of an address in lower case ("" when it has none).
std::string Scheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = url.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return {};
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

std::string EncodeGameHostArgument(const std::string& title, const std::string& url, const std::string& key) {
  text::Json object = text::Json::object();
  object["title"] = title;
  object["url"] = url;
  // The key goes through the same ANSI conversion that DecodeGameHostArgument applies, so both
  // sides use the same key bytes.
  return DesEncryptHex(os::Utf8ToAnsi(text::WriteCompactAscii(object)), os::Utf8ToAnsi(key));
}

std::optional<TGameHostTarget> DecodeGameHostArgument(const std::string& argument, const std::string& key,
                                                      std::string& error) {
  // Each 8-byte DES block is 16 hex digits, so any other length cannot be a whole number of
  // blocks.
  if (argument.empty() || argument.size() % 16 != 0 || !IsHex(argument)) {
    error = "the argument is not hexadecimal text of whole 8-byte blocks";
    return std::nullopt;
  }
  // Under a wrong key the decryption yields bytes that do not parse, and that case is reported as
  // the JSON error below.
  const std::string plain = os::AnsiToUtf8(DesDecryptHex(argument, os::Utf8ToAnsi(key)));
  const std::optional<text::Json> object = text::ParseJson(plain);
  if (!object || !object->is_object()) {
    error = "the argument does not decrypt to a JSON object under the game host key";
    return std::nullopt;
  }
  const auto url = object->find("url");
  if (url == object->end() || !url->is_string()) {
    error = "the argument has no text \"url\"";
    return std::nullopt;
  }
  // The title is not checked; only the url decides whether the argument is accepted.
  TGameHostTarget target{text::JsonString(*object, "title"), url->get<std::string>()};
  const std::string scheme = Scheme(target.url);
  // Scheme() lower-cases the scheme, so "HTTPS:" and "File:" are accepted as well.
  if (scheme != "http" && scheme != "https" && scheme != "file") {
    error = "the game address is not an http, https or file address";
    return std::nullopt;
  }
  return target;
}

}  // namespace mvgb::account
