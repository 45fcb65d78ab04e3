#include "channel/ReplyAreaPool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "channel/PageApiChannel.h"
#include "platform/Fork.h"

namespace mvgb::channel {

namespace {

// Enough for the few threads of one process that ask at the same time.
constexpr size_t kMaxIdleAreas = 4;
// Views the box keeps of other processes' areas; each holds 10240 bytes.
constexpr size_t kMaxKeptViews = 8;

std::atomic<bool> gPoolGone{false};  // set at exit, when the pool itself is destroyed

class TReplyAreaPool {
 public:
  ~TReplyAreaPool() {
    gPoolGone = true;
    std::lock_guard guard(FLock);
    ForgetInherited();
    FIdle.clear();  // releases: the names are removed
  }

  TLentReplyArea Take() {
    std::lock_guard guard(FLock);
    ForgetInherited();
    while (!FIdle.empty()) {
      std::unique_ptr<TMemoryShare> area = std::move(FIdle.back());
      FIdle.pop_back();
      // An area made under another runtime folder is not the one the box would find by name.
      if (area->InCurrentScope()) return TLentReplyArea(area.release());
    }
    return nullptr;
  }

  void Give(TMemoryShare* area) {
    std::unique_ptr<TMemoryShare> owned(area);
    if (gPoolGone) return;
    std::lock_guard guard(FLock);
    ForgetInherited();
    if (FIdle.size() < kMaxIdleAreas && owned->Valid()) FIdle.push_back(std::move(owned));
  }

 private:
  // After fork the child holds copies of its parent's areas; the names stay the parent's.
  void ForgetInherited() {
    const uint32_t generation = os::ForkGeneration();
    if (generation == FGeneration) return;
    for (auto& area : FIdle) area->Disown();
    FIdle.clear();
    FGeneration = generation;
  }

  std::mutex FLock;
  uint32_t FGeneration = os::ForkGeneration();
  std::vector<std::unique_ptr<TMemoryShare>> FIdle;
};

TReplyAreaPool& Pool() {
  static TReplyAreaPool pool;
  return pool;
}

}  // namespace

void TReplyAreaReturn::operator()(TMemoryShare* area) const {
  if (!area) return;
  if (gPoolGone) {
    delete area;
    return;
  }
  Pool().Give(area);
}

TLentReplyArea LendReplyArea(int maxDraws) {
  if (TLentReplyArea area = Pool().Take()) {
    area->Clear();  // no tail of an earlier reply may show through
    return area;
  }
  return TLentReplyArea(CreateReplyArea(maxDraws).release());
}

bool WriteReplyArea(const std::string& name, const std::string& utf8) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<TMemoryShare>> kept;  // most recently used last
  std::lock_guard guard(lock);
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& area) {
    return area->Name() == name && area->InCurrentScope();
  });
  if (found != kept.end()) {
    std::unique_ptr<TMemoryShare> area = std::move(*found);
    kept.erase(found);
    // The same section only while the name still stands for it: a name removed and made again
    // by another process is another section.
    if (area->StillNamed()) {
      const bool written = area->WriteText(utf8);
      kept.push_back(std::move(area));
      return written;
    }
  }
  auto area = std::make_unique<TMemoryShare>(name);
  if (!area->Valid()) return false;
  const bool written = area->WriteText(utf8);
  // An area this side had to create goes again on release (nobody else holds it); only views of
  // other processes' areas are worth keeping.
  if (!area->Created()) {
    if (kept.size() >= kMaxKeptViews) kept.erase(kept.begin());
    kept.push_back(std::move(area));
  }
  return written;
}

}  // namespace mvgb::channel
