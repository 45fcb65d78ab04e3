#include "SafeTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <utility>

namespace mvgb::game {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxLinksFollowed = 40;  // as the kernel's own limit for one lookup

std::atomic<uint64_t> gFolderOpens{0};

// Every folder below a root is opened here: one name, no link followed.
int OpenFolderAt(int folder, const char* name) {
  gFolderOpens.fetch_add(1, std::memory_order_relaxed);
  return openat(folder, name, kFolderFlags);
}

TFd OpenChildFolder(int folder, const std::string& name, bool create, unsigned mode) {
  int fd = OpenFolderAt(folder, name.c_str());
  if (fd < 0 && errno == ENOENT && create) {
    // Another worker may make the same folder at the same time: its folder is as good.
    if (mkdirat(folder, name.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return TFd();
    fd = OpenFolderAt(folder, name.c_str());
  }
  return TFd(fd);
}

std::deque<std::string> SplitAll(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Join(const TPathParts& parts) {
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

bool ListFolder(int folder, std::vector<std::string>& names) {
  const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return false;
  }
  rewinddir(dir);  // the copy shares the position of earlier listings of the same descriptor
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool complete = errno == 0;
  closedir(dir);
  return complete;
}

}  // namespace

uint64_t FolderOpenCount() { return gFolderOpens.load(std::memory_order_relaxed); }

TFd::TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) {
    if (FFd >= 0) close(FFd);
    FFd = std::exchange(other.FFd, -1);
  }
  return *this;
}

TFd::~TFd() {
  if (FFd >= 0) close(FFd);
}

std::optional<TPathParts> SplitRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return std::nullopt;
  TPathParts parts;
  for (auto& part : SplitAll(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.push_back(std::move(part));
  }
  return parts;
}

TFd OpenFolderBelow(int root, const TPathParts& parts, size_t count, bool create, unsigned mode) {
  TFd current(OpenFolderAt(root, "."));
  for (size_t i = 0; i < count && i < parts.size() && current.Valid(); ++i)
    current = OpenChildFolder(current.Get(), parts[i], create, mode);
  return current;
}

TFd OpenOwnFolder(const std::string& path) {
  std::string name = path;
  // A trailing separator would make the system follow a link in the last place.
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty()) return TFd();
  TFd folder(open(name.c_str(), kFolderFlags));
  struct stat st{};
  if (!folder.Valid() || fstat(folder.Get(), &st) != 0 || st.st_uid != geteuid()) return TFd();
  return folder;
}

bool ClearName(int folder, const std::string& name) {
  struct stat st{};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT;
}

bool LinkStaysInside(int root, const TPathParts& linkFolder, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  // `where` holds no link: each link met is replaced by its own target's components.
  TPathParts where = linkFolder;
  std::deque<std::string> pending = SplitAll(target);
  int linksFollowed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (where.empty()) return false;  // above the root
      where.pop_back();
      continue;
    }
    where.push_back(std::move(part));
    char text[PATH_MAX];
    const ssize_t length = readlinkat(root, Join(where).c_str(), text, sizeof(text));
    if (length < 0) {
      // No link: a folder or file (EINVAL) or nothing yet (ENOENT, ENOTDIR). Any other answer
      // (a path too long to look up, no access) leaves the question open, which is a no.
      if (errno == EINVAL || errno == ENOENT || errno == ENOTDIR) continue;
      return false;
    }
    if (++linksFollowed > kMaxLinksFollowed || static_cast<size_t>(length) >= sizeof(text)) return false;
    const std::string next(text, static_cast<size_t>(length));
    if (next.empty() || next[0] == '/') return false;
    where.pop_back();
    const std::deque<std::string> nextParts = SplitAll(next);
    pending.insert(pending.begin(), nextParts.begin(), nextParts.end());
  }
  return true;
}

namespace {

// Folder descriptors a walk keeps open at most: far below the open-file limit, whatever the depth.
constexpr size_t kMaxOpenFolders = 32;

/// One folder of a walk: its name in its parent, its entries (listed once) and the next to visit.
struct TFrame {
  TFd Folder;
  std::string Name;
  std::vector<std::string> Names;
  size_t Next = 0;
};

TFrame OpenFrame(int parent, const std::string& name) {
  TFrame frame;
  frame.Name = name;
  frame.Folder = TFd(OpenFolderAt(parent, name.c_str()));
  if (frame.Folder.Valid() && !ListFolder(frame.Folder.Get(), frame.Names)) frame.Folder = TFd();
  return frame;
}

}  // namespace

std::vector<TLinkAt> LinksBelow(int root) {
  std::vector<TLinkAt> links;
  // A depth-first walk holding one frame per level. Only the deepest kMaxOpenFolders frames keep
  // their descriptor; a shallower frame that still has entries to visit when the walk comes back
  // is opened again from the nearest open frame above it (or the root), names only, no link
  // followed. A frame with nothing left is never opened again, so a chain costs one open a level.
  std::vector<TFrame> frames;
  frames.push_back(OpenFrame(root, "."));
  if (!frames.back().Folder.Valid()) return links;
  frames.back().Name.clear();
  size_t open = 1;
  auto pathOf = [&](size_t depth) {
    TPathParts parts;
    for (size_t i = 1; i <= depth; ++i) parts.push_back(frames[i].Name);
    return parts;
  };
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.Next >= frame.Names.size()) {
      if (frame.Folder.Valid()) --open;
      frames.pop_back();
      continue;
    }
    if (!frame.Folder.Valid()) {
      // Reopen from the nearest frame above that still holds its descriptor.
      size_t from = frames.size() - 1;
      while (from > 0 && !frames[from - 1].Folder.Valid()) --from;
      int at = from > 0 ? frames[from - 1].Folder.Get() : root;
      for (size_t i = from; i < frames.size(); ++i) {
        TFd reopened(OpenFolderAt(at, (i == 0 ? std::string(".") : frames[i].Name).c_str()));
        if (!reopened.Valid()) break;
        frames[i].Folder = std::move(reopened);
        ++open;
        at = frames[i].Folder.Get();
      }
      if (!frame.Folder.Valid()) {
        frame.Next = frame.Names.size();  // gone meanwhile: passed over
        continue;
      }
    }
    std::string name = frame.Names[frame.Next++];
    struct stat st{};
    if (fstatat(frame.Folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char text[PATH_MAX];
      const ssize_t length = readlinkat(frame.Folder.Get(), name.c_str(), text, sizeof(text));
      if (length >= 0 && static_cast<size_t>(length) < sizeof(text))
        links.push_back({pathOf(frames.size() - 1), std::move(name), std::string(text, static_cast<size_t>(length))});
      continue;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    TFrame child = OpenFrame(frame.Folder.Get(), name);
    if (!child.Folder.Valid()) continue;  // a folder that cannot be opened or read is passed over
    frames.push_back(std::move(child));
    if (++open > kMaxOpenFolders) {
      for (TFrame& shallow : frames)
        if (shallow.Folder.Valid()) {
          shallow.Folder = TFd();
          --open;
          break;
        }
    }
  }
  return links;
}

bool RemoveTreeAt(int folder, const std::string& name) {
  struct stat st{};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
  // Folders are emptied deepest first through a stack of descriptors, one per level, each opened
  // from its parent's. The stack stays below kMaxOpenFolders: a folder met deeper is moved up into
  // the tree's top folder under a name of its own and emptied from there later, so a tree deeper
  // than the open-file limit costs a constant number of steps per entry.
  std::vector<TFrame> frames;
  frames.push_back(OpenFrame(folder, name));
  if (!frames.back().Folder.Valid()) return false;
  unsigned moved = 0;
  bool progress = false;  // something was removed or moved since the frame was last listed
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.Next < frame.Names.size()) {
      const std::string& childName = frame.Names[frame.Next++];
      if (fstatat(frame.Folder.Get(), childName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return false;
      }
      if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(frame.Folder.Get(), childName.c_str(), 0) != 0 && errno != ENOENT) return false;
        progress = true;
        continue;
      }
      if (frames.size() < kMaxOpenFolders) {
        TFrame child = OpenFrame(frame.Folder.Get(), childName);
        if (!child.Folder.Valid()) return false;
        frames.push_back(std::move(child));
        progress = false;
        continue;
      }
      // Too deep for another descriptor: up into the top folder, to be emptied from there.
      for (;;) {
        const std::string aside = ".removing-" + std::to_string(getpid()) + "-" + std::to_string(moved++);
        if (renameat2(frame.Folder.Get(), childName.c_str(), frames.front().Folder.Get(), aside.c_str(),
                      RENAME_NOREPLACE) == 0)
          break;
        if (errno != EEXIST) return false;
      }
      progress = true;
      continue;
    }
    // Listed entries done: the folder goes, or is listed again when entries came meanwhile (the
    // top folder receives the moved folders).
    const int parent = frames.size() > 1 ? frames[frames.size() - 2].Folder.Get() : folder;
    if (unlinkat(parent, frame.Name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
      frames.pop_back();
      progress = true;
      continue;
    }
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    if (!progress) return false;  // nothing went since the last listing: entries that stay
    frame.Names.clear();
    frame.Next = 0;
    if (!ListFolder(frame.Folder.Get(), frame.Names)) return false;
    progress = false;
  }
  return true;
}

}  // namespace mvgb::game
