#pragma once
// Reply areas kept for reuse. Creating an area costs a lock file, a new shared memory section and
// its removal again, for every "DownloadTask" request; a process that asks repeatedly instead keeps
// its areas, still holding their names exclusively, and lends them out one request at a time. The
// box side likewise keeps the views of areas other processes made, as long as each name still
// stands for the same section.
#include <memory>
#include <string>

#include "channel/MemoryShare.h"

namespace mvgb::channel {

/// Gives a lent area back to this process's pool (or releases it when the pool is full).
struct TReplyAreaReturn {
  void operator()(TMemoryShare* area) const;
};
using TLentReplyArea = std::unique_ptr<TMemoryShare, TReplyAreaReturn>;

/// Lends a reply area for one request: an idle area of this process, cleared, or else a new one
/// made as CreateReplyArea makes it. An area is lent to one caller at a time; any thread may
/// borrow. A process made by fork does not use its parent's areas. Null when no free name was
/// found.
TLentReplyArea LendReplyArea(int maxDraws = 500);

/// Box side: opens the area `name` (the opening rule: create, or open when it exists), clears it
/// and writes the reply converted to the ANSI code page. The view of an area another process
/// created is kept and used again while the name stands for the same section. False when the area
/// cannot be opened.
bool WriteReplyArea(const std::string& name, const std::string& utf8);

}  // namespace mvgb::channel
