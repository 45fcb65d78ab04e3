#pragma once
// Named shared memory: POSIX shm_open + mmap, mode 0600. The side that created the name unlinks
// it when it releases it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mvgb::os {

class SharedMemory {
 public:
  enum class Mode {
    CreateOrOpen,  // create, or open when the name exists
    OpenExisting,  // open only
    CreateNew,     // create only; fails when the name is taken by a live creator
  };
  SharedMemory(const std::string& name, size_t size, Mode mode = Mode::CreateOrOpen);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  bool Valid() const { return FData != nullptr; }
  /// True when this object created the name (and will unlink it).
  bool Created() const { return FCreated; }
  uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }
  /// True while the name still stands for the section this object maps: false once the creator
  /// has removed the name (a section made again under that name is another section).
  bool StillNamed() const;
  /// True when the name was opened under the runtime folder in use now (names are scoped by it,
  /// and a process may switch folders, as tests do).
  bool InCurrentScope() const;
  void Release();
  /// Unmaps and closes without removing the name: for a process that inherited the object
  /// through fork, where the name still belongs to the parent.
  void Disown();

 private:
  std::string FName;
  std::string FScope;     // the runtime folder, the system-wide name and the lock file, all fixed
  std::string FShmName;   // when the name was opened
  std::string FLockPath;  // (the runtime folder may change later in the process)
  int FFd = -1;  // kept open so that StillNamed needs no lookup by name
  uint8_t* FData = nullptr;
  size_t FSize = 0;
  bool FCreated = false;
  int FLockFd = -1;  // held by the creator, so a name left by a dead process can be reclaimed
};

}  // namespace mvgb::os
