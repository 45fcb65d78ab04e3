#pragma once
// The portal's accounts: user name -> MD5 digest of the password (upper-case hex), kept in
// <root>/accounts.json (mode 0600). Passwords themselves are never stored. The digest is taken
// over the password in the ANSI code page, as the box computes it before signing in.
#include <mutex>
#include <optional>
#include <string>

namespace mvgb::portal {

class TAccountStore {
 public:
  explicit TAccountStore(std::string file);
  /// Adds an account; false with a reason when the name is taken or the input is unusable.
  bool Register(const std::string& name, const std::string& password, std::string* reason);
  /// The stored digest of an account, or nullopt.
  std::optional<std::string> Digest(const std::string& name) const;
 private:
  std::string FFile;
  mutable std::mutex FLock;
};

}  // namespace mvgb::portal
