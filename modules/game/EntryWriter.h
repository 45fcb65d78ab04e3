#pragma once
// Writes the files and folders of archive entries below a target folder, each path walked from
// the target's descriptor without following a link on any component. One writer per worker
// thread; links are not made here (the extractor makes them once every file is written).
#include <archive.h>

#include <cstdint>
#include <string>

#include "SafeTree.h"

struct archive_entry;

namespace mvgb::game {

class TEntryWriter {
 public:
  /// `root`: the target folder's descriptor. `undeclaredLimit`: the most bytes an entry that
  /// states no size may write.
  TEntryWriter(int root, int64_t undeclaredLimit) : FRoot(root), FUndeclaredLimit(undeclaredLimit) {}

  /// Makes the folder `parts` (nothing for the target itself).
  bool MakeFolder(const TPathParts& parts, archive_entry* entry);
  /// Writes the current entry of `reader` as the new file `parts`, replacing a file, link or
  /// empty folder of that name. The file must come out exactly as large as the entry declares;
  /// one that writes more (or less) is stopped, removed and answers false.
  bool WriteFile(const TPathParts& parts, archive* reader, archive_entry* entry);

 private:
  /// The folder holding `parts` (all components but the last), made when missing.
  int ParentOf(const TPathParts& parts);

  int FRoot;
  int64_t FUndeclaredLimit;
  // Entries often share their folder: the last one stays open.
  TPathParts FParentParts;
  TFd FParent;
};

}  // namespace mvgb::game
