#pragma once
// TUpgrader: the installed version as the box recorded it in the registry, the server's newest
// release, and the rule that decides whether it is offered.
#include <cstdint>
#include <string>

#include "UpdateInfo.h"

namespace mvgb::update {

/// The key under HKEY_CURRENT_USER the box writes its version to and the updater its last offer.
inline constexpr const char* kVersionKey = "SOFTWARE\\Ordavo\\MvGameBox";

struct TInstalledVersion {
  int32_t VersionNumber = 0;   // "VersionNumber": the installed box's version code
  std::string Version;         // "Version": its version text
  int32_t LastVersionCode = 0; // "LastVersionCode": the release offered last
};

/// The three registry values; a missing key or value reads as 0 or empty text.
TInstalledVersion ReadInstalledVersion();
/// Writes "LastVersionCode" (creating the key when missing).
bool RecordOffer(int32_t versionNum);

/// A newer release is offered when it is above the installed version and either forced or above
/// the release offered last. Signed 32-bit comparisons.
bool IsUpdateOffered(int32_t versionNum, int32_t installed, int32_t lastOffered, bool forced);

class TUpgrader {
 public:
  /// Reads the installed version.
  TUpgrader();

  /// "GET <contentServer>/up.asp?vers=<VersionNumber>". False when the request failed or the body
  /// is not an XML document; the server fields then keep their empty values.
  bool Check(const std::string& contentServer);
  /// Whether the release the server named is offered (IsUpdateOffered over the read values).
  bool Offered() const;

  TInstalledVersion Installed;
  TUpdateInfo Server;
};

}  // namespace mvgb::update
