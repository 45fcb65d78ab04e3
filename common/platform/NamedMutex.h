#pragma once
// Named mutex for "one instance per user session": an flock on a lock file in the runtime folder.
// The kernel releases it when the holding process dies, so a stale lock file never blocks.
#include <string>

namespace mvgb::os {

/// The lock file behind the mutex `name` (in the runtime folder).
std::string NamedMutexFile(const std::string& name);

class NamedMutex {
 public:
  /// Creates or opens the mutex `name` and tries to take it without waiting.
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();  // releases it
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  /// True when another live process holds it (the Windows "already exists").
  bool AlreadyExists() const { return FAlreadyExists; }
  /// True when this object holds it.
  bool Owned() const { return FFd >= 0 && !FAlreadyExists; }
  void Release();
  /// Why the mutex could not be made (neither owned nor already existing); empty otherwise.
  const std::string& Error() const { return FError; }
 private:
  int FFd = -1;
  bool FAlreadyExists = false;
  std::string FError;
};

}  // namespace mvgb::os
