#pragma once
// The check of a downloaded update program before it runs: its SHA-256 must equal the offer's
// Sha256 (an offer without one is refused), and when the deployment names an update public key,
// the offer's Ed25519 Signature over the file's bytes must verify with it.
#include <string>

#include "UpdateInfo.h"

namespace mvgb::update {

/// True when the file at `path` (a regular file, not reached through a link) passes both checks.
/// `publicKeyBase64` empty: no signature is required. A key that is not Base64 of 32 bytes fails.
bool VerifyDownload(const std::string& path, const TUpdateInfo& offer, const std::string& publicKeyBase64);

/// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(const std::string& bytes);

}  // namespace mvgb::update
