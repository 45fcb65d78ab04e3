#pragma once
// TMemoryShare: one opened reply area of the page API channel, a named shared memory section of
// exactly 10240 bytes. The sender creates it before sending "DownloadTask" and reads it after the
// send returns; the box opens the same name, clears it and writes its reply in the ANSI code page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SharedMemory.h"

namespace mvgb::channel {

class TMemoryShare {
 public:
  static constexpr size_t kAreaSize = 10240;

  /// Opens the area `name`. The default is the opening rule both sides share: create the
  /// section, or open it when it already exists. Mode::CreateNew fails when the name is taken.
  explicit TMemoryShare(const std::string& name,
                        os::SharedMemory::Mode mode = os::SharedMemory::Mode::CreateOrOpen);
  ~TMemoryShare();  // unmaps the view and closes the section (the creator removes the name)
  TMemoryShare(const TMemoryShare&) = delete;
  TMemoryShare& operator=(const TMemoryShare&) = delete;

  const std::string& Name() const { return FName; }
  size_t Size() const { return kAreaSize; }
  /// True when the view is mapped; a side without a view works without the area.
  bool Valid() const;
  /// True when this object created the section (and removes its name on release).
  bool Created() const { return FSection->Created(); }
  /// True while the name still stands for the section this object maps.
  bool StillNamed() const { return FSection->StillNamed(); }
  /// True when the name was opened under the runtime folder in use now.
  bool InCurrentScope() const { return FSection->InCurrentScope(); }
  /// Unmaps without removing the name: for copies inherited through fork.
  void Disown() { FSection->Disown(); }

  /// Fills all Size() bytes with zero.
  void Clear();
  /// Copies min(length, Size()) bytes to the start. Nothing when the view, the data or the length
  /// is missing; true when a view exists.
  bool Write(const void* data, size_t length);
  /// The first min(count, Size()) bytes (empty without a view).
  std::string Read(size_t count) const;

  /// Box side: Clear, then Write the reply converted from UTF-8 to the ANSI code page (cut at
  /// Size() bytes with no terminating zero).
  bool WriteText(const std::string& utf8);
  /// Sender side: all Size() bytes converted from the ANSI code page to UTF-8, with white space
  /// and control characters trimmed at both ends (this removes the zero fill).
  std::string ReadText() const;

 private:
  std::string FName;
  std::unique_ptr<os::SharedMemory> FSection;
};

}  // namespace mvgb::channel
