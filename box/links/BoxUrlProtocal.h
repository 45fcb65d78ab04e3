#pragma once
// Box links: "mvgb://" (any letter case), then Base64 of "id|name|package address" in the
// system's ANSI code page, optionally followed by one "/". An empty address means the content
// server's download page for the id.
#include <QString>
#include <cstdint>
#include <string_view>

namespace mvgb::box {

struct TBoxUrlInfo {
  int32_t Id = 0;  // 0 when the first field is not a decimal number
  QString Name;
  QString Url;     // never empty after a successful Parse
};

class TBoxUrlProtocal {
 public:
  TBoxUrlProtocal() = delete;
  /// True when `text` starts with the scheme prefix "mvgb://" (any letter case).
  static bool HasScheme(std::string_view text);
  static bool HasScheme(const QString& text);
  /// Reads a box link; false for anything that is not one (nothing is reported).
  static bool Parse(const QString& link, TBoxUrlInfo& info);
  /// Makes the running program the desktop's handler of "mvgb" links (through the registry's
  /// HKEY_CLASSES_ROOT\mvgb\Shell\Open\Command); failures are ignored. When a registration was
  /// started ahead, this waits for that one instead of writing again.
  static void RegisterProtocol();
  /// Starts the registration on a thread of its own, so that its durable writes go on while the
  /// caller builds the main window; the next RegisterProtocol completes it.
  static void RegisterProtocolAhead();
  /// The content server's base address (scheme and host, no trailing "/"), from the deployment
  /// settings of the program folder; read once.
  static QString ContentServerBase();
};

}  // namespace mvgb::box
