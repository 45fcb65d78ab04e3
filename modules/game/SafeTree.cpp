#include "SafeTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

namespace mvgb::game {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxLinksFollowed = 40;  // as the kernel's own limit for one lookup

TFd OpenChildFolder(int folder, const std::string& name, bool create, unsigned mode) {
  int fd = openat(folder, name.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT && create) {
    // Another worker may make the same folder at the same time: its folder is as good.
    if (mkdirat(folder, name.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return TFd();
    fd = openat(folder, name.c_str(), kFolderFlags);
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
  TFd current(openat(root, ".", kFolderFlags));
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

std::vector<TLinkAt> LinksBelow(int root) {
  std::vector<TLinkAt> links;
  std::vector<TPathParts> pending = {TPathParts()};
  while (!pending.empty()) {
    const TPathParts folderParts = std::move(pending.back());
    pending.pop_back();
    const TFd folder = OpenFolderBelow(root, folderParts, folderParts.size(), /*create=*/false);
    std::vector<std::string> names;
    if (!folder.Valid() || !ListFolder(folder.Get(), names)) continue;
    for (auto& name : names) {
      struct stat st{};
      if (fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        TPathParts child = folderParts;
        child.push_back(std::move(name));
        pending.push_back(std::move(child));
      } else if (S_ISLNK(st.st_mode)) {
        char text[PATH_MAX];
        const ssize_t length = readlinkat(folder.Get(), name.c_str(), text, sizeof(text));
        if (length >= 0 && static_cast<size_t>(length) < sizeof(text))
          links.push_back({folderParts, std::move(name), std::string(text, static_cast<size_t>(length))});
      }
    }
  }
  return links;
}

bool RemoveTreeAt(int folder, const std::string& name) {
  struct stat st{};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
  // Folders are emptied deepest first, each opened again from `folder` by its path (no link
  // followed): a descriptor per level would run out in a tree deeper than the open-file limit.
  std::vector<TPathParts> pending = {TPathParts{name}};
  while (!pending.empty()) {
    const TPathParts parts = pending.back();
    const TFd current = OpenFolderBelow(folder, parts, parts.size(), /*create=*/false);
    std::vector<std::string> names;
    if (!current.Valid() || !ListFolder(current.Get(), names)) return false;
    bool holdsFolders = false;
    for (auto& childName : names) {
      if (fstatat(current.Get(), childName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return false;
      }
      if (S_ISDIR(st.st_mode)) {
        TPathParts child = parts;
        child.push_back(std::move(childName));
        pending.push_back(std::move(child));
        holdsFolders = true;
      } else if (unlinkat(current.Get(), childName.c_str(), 0) != 0 && errno != ENOENT) {
        return false;
      }
    }
    if (holdsFolders) continue;  // emptied first, then this folder is listed again
    const TFd parent = OpenFolderBelow(folder, parts, parts.size() - 1, /*create=*/false);
    if (!parent.Valid() || (unlinkat(parent.Get(), parts.back().c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT))
      return false;
    pending.pop_back();
  }
  return true;
}

}  // namespace mvgb::game
