#pragma once
// The game host's command-line argument: {"title":…,"url":…} as compact JSON with every
// non-ASCII character written as a \u escape, in the ANSI code page, encrypted with DesEncryptHex
// under the game host key. The box writes it; the game host reads it back.
#include <optional>
#include <string>

namespace mvgb::account {

struct TGameHostTarget {
  std::string title;  // UTF-8
  std::string url;    // UTF-8
};

/// The argument for a game (title and url in UTF-8) under `key`.
std::string EncodeGameHostArgument(const std::string& title, const std::string& url, const std::string& key);

/// The title and url of an argument, or nullopt with `error` set to why it was refused: not
/// upper/lower-case hex of whole DES blocks, not decryptable under `key` into a JSON object, or
/// without a text "url" that is an http, https or file address.
std::optional<TGameHostTarget> DecodeGameHostArgument(const std::string& argument, const std::string& key,
                                                      std::string& error);

}  // namespace mvgb::account
