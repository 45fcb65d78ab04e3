/*
 * Reads the deployer's update.xml from <root>/release/ on each request and answers the update
 * check. The reply carries its fields plus the release file's address, SHA-256 digest and Ed25519
 * signature made with nettle. Digest and signature are cached under a mutex, keyed by the file's
 * name, size and modification time, so an unchanged file is read and signed once. The signing key
 * pair is loaded, or made, only when a signature must be computed. Any failure on the way yields
 * the no-release reply.
 */
#include "ReleaseOffer.h"

#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <pugixml.hpp>
#include <sstream>

#include "account/Encoding.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "text/Base64.h"

namespace mvgb::portal {

namespace {

// No release: no version at all, which the updater reads as 0 and never offers, also to a box
// that has not recorded its own version yet (its first start).
constexpr char kNoRelease[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Update><Url></Url><Desc></Desc><DocName></DocName>"
    "<Arguments></Arguments><ForceUp>False</ForceUp></Update>\n";

// A plain file name inside the release folder, never the description or the keys.
bool IsReleaseFileName(const std::string& name) {
  // Rejects hidden names (and so . and ..), paths, embedded NUL, the description itself and
  // anything starting "signing.". Neither key file can therefore be named as the release.
  return !name.empty() && name.size() <= 255 && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name != "update.xml" && name.rfind("signing.", 0) != 0;
}

// Path-safe percent encoding for the file's address.
std::string UrlPathEncode(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    // Unreserved characters stay. Every other byte, including each byte of UTF-8 text, becomes %XX
    // in upper-case hex, so "My Setup.exe" gives "My%20Setup.exe".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Sha256Hex(const std::string& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof(digest), digest);
  std::string hex = account::HexUpper(std::string(reinterpret_cast<const char*>(digest), sizeof(digest)));
  // Lower-cased, so the digest is 64 lower-case hex digits.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

struct TReleaseOffer::TRelease {
  std::string Version, VersionNum, File, Desc, DocName, Arguments, ForceUp;
};

TReleaseOffer::TReleaseOffer(const std::string& rootDir) : FDir(os::IncludeTrailingSeparator(rootDir) + "release/") {}

std::optional<TReleaseOffer::TRelease> TReleaseOffer::Load() {
  pugi::xml_document doc;
  if (!doc.load_file((FDir + "update.xml").c_str())) return std::nullopt;
  const pugi::xml_node root = doc.document_element();
  TRelease r;
  r.Version = root.child("Version").text().as_string();
  r.VersionNum = root.child("VersionNum").text().as_string();
  r.File = root.child("File").text().as_string();
  r.Desc = root.child("Desc").text().as_string();
  // A missing or empty DocName takes the file name; a missing ForceUp becomes "False".
  r.DocName = root.child("DocName").text().as_string(r.File.c_str());
  r.Arguments = root.child("Arguments").text().as_string();
  r.ForceUp = root.child("ForceUp").text().as_string("False");
  // Without a usable file name or a VersionNum there is no release.
  if (!IsReleaseFileName(r.File) || r.VersionNum.empty()) return std::nullopt;
  return r;
}

bool TReleaseOffer::SigningKey(std::string* privateKey, std::string* publicKey) {
  std::string stored;
  const std::string keyFile = FDir + "signing.key";
  const os::ReadResult read = os::ReadWholeFile(keyFile, stored);
  // Failed gives up, Ok uses the stored key, and any other result makes a new one.
  if (read == os::ReadResult::Failed) return false;
  if (read == os::ReadResult::Ok) {
    *privateKey = text::Base64Decode(stored);
    if (privateKey->size() != ED25519_KEY_SIZE) return false;  // a damaged key is not replaced
  } else {
    privateKey->assign(ED25519_KEY_SIZE, '\0');
    // Needs 32 random bytes from the kernel; a short count fails before any key file is written.
    if (getrandom(privateKey->data(), ED25519_KEY_SIZE, 0) != ED25519_KEY_SIZE) return false;
    // Written atomically, readable and writable by the owner only.
    if (!os::WriteFileAtomic(keyFile, text::Base64Encode(*privateKey) + "\n", 0600)) return false;
  }
  publicKey->assign(ED25519_KEY_SIZE, '\0');
  ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(publicKey->data()), reinterpret_cast<const uint8_t*>(privateKey->data()));
  // The public half, for the box's deployment settings.
  return os::WriteFileAtomic(FDir + "signing.pub", text::Base64Encode(*publicKey) + "\n", 0644);
}

std::string TReleaseOffer::UpdateXml(const std::string& base) {
  const auto release = Load();
  if (!release) return kNoRelease;
  const std::string path = FDir + release->File;
  struct stat st{};
  // A release file that is missing or not a regular file means no offer, even with a valid
  // update.xml.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kNoRelease;

  std::lock_guard lock(FLock);
  // The cached digest and signature are reused only when name, size and modification time, to the
  // nanosecond, all match.
  if (FCachedName != release->File || FCachedSize != st.st_size || FCachedTime.tv_sec != st.st_mtim.tv_sec ||
      FCachedTime.tv_nsec != st.st_mtim.tv_nsec) {
    std::string bytes, privateKey, publicKey;
    // The whole file is read into memory to digest and sign it. If that read or the key fails, the
    // cache stays as it was and no release is offered.
    if (os::ReadWholeFile(path, bytes) != os::ReadResult::Ok || !SigningKey(&privateKey, &publicKey)) return kNoRelease;
    uint8_t signature[ED25519_SIGNATURE_SIZE];
    ed25519_sha512_sign(reinterpret_cast<const uint8_t*>(publicKey.data()), reinterpret_cast<const uint8_t*>(privateKey.data()),
                        bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), signature);
    FCachedSha256 = Sha256Hex(bytes);
    FCachedSignature = text::Base64Encode(std::string(reinterpret_cast<const char*>(signature), sizeof(signature)));
    FCachedName = release->File;
    FCachedSize = st.st_size;
    FCachedTime = st.st_mtim;
  }

  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("Update");
  const std::pair<const char*, std::string> fields[] = {
      {"Version", release->Version},     {"VersionNum", release->VersionNum},
      {"Url", base + "/release/" + UrlPathEncode(release->File)},
      {"Desc", release->Desc},           {"DocName", release->DocName},
      {"Arguments", release->Arguments}, {"ForceUp", release->ForceUp},
      {"Sha256", FCachedSha256},         {"Signature", FCachedSignature}};
  for (const auto& [name, value] : fields) root.append_child(name).text().set(value.c_str());
  std::ostringstream out;
  // format_raw writes the document on one line with no indentation.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

std::optional<std::string> TReleaseOffer::FilePath(const std::string& name) {
  const auto release = Load();
  // Load runs again, so a name is served only while update.xml names it.
  if (!release || release->File != name) return std::nullopt;
  return FDir + name;
}

}  // namespace mvgb::portal
