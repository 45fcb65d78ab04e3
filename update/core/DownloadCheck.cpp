/*
 * Decides whether a downloaded update program may run. VerifyDownload first requires the offer's
 * digest to be 64 hex characters. It then reads the file once through ReadRegularFile and compares
 * its Sha256Hex with the offer's digest in lower case. Only after that, and only when a public key
 * is given, does it check the offer's Ed25519 signature over those same bytes.
 */
#include "DownloadCheck.h"

#include <fcntl.h>
#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "text/Base64.h"

namespace mvgb::update {

namespace {

// Update programs are installers of the program folder: well below this.
constexpr off_t kMaxUpdateBytes = off_t{1} << 30;

// Opening with O_NOFOLLOW fails when the last path component is a symbolic link. fstat runs on the
// opened descriptor, so the regular-file and 1 GiB size checks apply to the very file that is
// read.
bool ReadRegularFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxUpdateBytes;
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // Reads until the size fstat reported: an end of file before that (n == 0) fails, and an
    // interrupted read is retried.
    while (ok && done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        ok = false;
      }
    }
  }
  close(fd);
  return ok;
}

bool IsHexDigest(const std::string& text) {
  if (text.size() != 2 * SHA256_DIGEST_SIZE) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof(digest), digest);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    // Each byte gives two digits, high nibble first: 0xA7 gives 'a' then '7'.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool VerifyDownload(const std::string& path, const TUpdateInfo& offer, const std::string& publicKeyBase64) {
  if (!IsHexDigest(offer.Sha256)) return false;
  std::string bytes;
  if (!ReadRegularFile(path, &bytes)) return false;
  if (Sha256Hex(bytes) != Lower(offer.Sha256)) return false;
  if (publicKeyBase64.empty()) return true;
  const std::string key = text::Base64Decode(publicKeyBase64);
  const std::string signature = text::Base64Decode(offer.Signature);
  if (key.size() != ED25519_KEY_SIZE || signature.size() != ED25519_SIGNATURE_SIZE) return false;
  return ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(key.data()), bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()),
                               reinterpret_cast<const uint8_t*>(signature.data())) == 1;
}

}  // namespace mvgb::update
