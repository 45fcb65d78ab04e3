#pragma once
// The release the update check (/up.asp) offers. A deployer puts the program file and its
// description into <root>/release/:
//
//   update.xml   <Update><Version>5.3.0</Version><VersionNum>201401011</VersionNum>
//                <File>MvGameBoxSetup</File><Desc>...</Desc><DocName>...</DocName>
//                <Arguments>...</Arguments><ForceUp>False</ForceUp></Update>
//
// The reply names the file's address under /release/, its SHA-256 digest and its Ed25519
// signature. The signing key is <root>/release/signing.key (Base64 of the 32-byte private key),
// made on first use together with signing.pub, the public key for the box's Deploy.ini
// ([Keys] UpdatePublicKey). Without a release the reply names no version, so nothing is offered.
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace mvgb::portal {

class TReleaseOffer {
 public:
  explicit TReleaseOffer(const std::string& rootDir);

  /// The reply of /up.asp; `base` is the portal's address ("http://host:port").
  std::string UpdateXml(const std::string& base);
  /// The path of the release file called `name`, when it is the one update.xml names.
  std::optional<std::string> FilePath(const std::string& name);

 private:
  struct TRelease;
  std::optional<TRelease> Load();
  /// The signing key pair, made and stored when there is none; false when it cannot be had.
  bool SigningKey(std::string* privateKey, std::string* publicKey);

  std::string FDir;  // <root>/release/ with a trailing separator
  std::mutex FLock;
  // The file last digested and signed, so that a check does not read it again.
  std::string FCachedName, FCachedSha256, FCachedSignature;
  off_t FCachedSize = -1;
  timespec FCachedTime{};
};

}  // namespace mvgb::portal
