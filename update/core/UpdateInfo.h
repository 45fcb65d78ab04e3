#pragma once
// The update description the server sends for "/up.asp?vers=": an XML document whose root's child
// elements carry the fields. The root's name is not examined; element names are exact.
#include <cstdint>
#include <string>
#include <string_view>

namespace mvgb::update {

struct TUpdateInfo {
  std::string Version;    // version text of the newest release
  int32_t VersionNum = 0; // its version code
  std::string Url;        // where the update program is downloaded from
  std::string Desc;       // release notes
  std::string DocName;    // file name the download is saved under
  std::string Arguments;  // command-line arguments of the downloaded program
  bool ForceUp = false;   // the running box is told to exit
  std::string Sha256;     // 64 hex digits of the update program's SHA-256
  std::string Signature;  // Base64 of the Ed25519 signature over the update program's bytes
};

/// Reads the description. False (and `info` untouched) when `body` is not an XML document with a
/// root element; absent elements keep their empty values.
bool ParseUpdateXml(std::string_view body, TUpdateInfo* info);

/// Decimal integer text (surrounding white space allowed, optional sign) in the signed 32-bit
/// range; anything else, out-of-range numbers included, reads as 0.
int32_t ReadDecimal(std::string_view text);
/// "True"/"False" in any letter case, or a decimal number (0 false, others true); any other text
/// is false.
bool ReadBoolean(std::string_view text);

}  // namespace mvgb::update
