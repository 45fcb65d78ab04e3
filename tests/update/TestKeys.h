#pragma once
// Ed25519 key pairs and signatures for the update tests, made with nettle as the portal makes them.
#include <nettle/eddsa.h>

#include <string>

#include "text/Base64.h"

namespace mvgb::test {

struct TKeyPair {
  std::string Private, Public;
  explicit TKeyPair(char seed) : Private(ED25519_KEY_SIZE, seed), Public(ED25519_KEY_SIZE, '\0') {
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(Public.data()), reinterpret_cast<const uint8_t*>(Private.data()));
  }
  std::string PublicBase64() const { return text::Base64Encode(Public); }
  /// Base64 of the signature over `bytes`.
  std::string Sign(const std::string& bytes) const {
    std::string signature(ED25519_SIGNATURE_SIZE, '\0');
    ed25519_sha512_sign(reinterpret_cast<const uint8_t*>(Public.data()), reinterpret_cast<const uint8_t*>(Private.data()),
                        bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                        reinterpret_cast<uint8_t*>(signature.data()));
    return text::Base64Encode(signature);
  }
};

}  // namespace mvgb::test
