#pragma once
// File system steps below a root folder, taken through folder descriptors (openat and its
// relatives) so that no symbolic link on any component is ever followed: whatever an archive
// entry or a game record names reaches only what really lies below the root.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvgb::game {

/// Owns an open file descriptor.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  TFd(TFd&& other) noexcept;
  TFd& operator=(TFd&& other) noexcept;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd();
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
 private:
  int FFd = -1;
};

using TPathParts = std::vector<std::string>;

/// The components of a relative path, empty and "." components dropped; nullopt for an absolute
/// path, an empty one, or one with a ".." component.
std::optional<TPathParts> SplitRelativePath(const std::string& path);

/// Opens the folder made of the first `count` components of `parts` below the folder `root` (the
/// root itself for none), making missing folders with `mode` when `create` is set. Invalid when a
/// component is a link, is no folder, or is missing.
TFd OpenFolderBelow(int root, const TPathParts& parts, size_t count, bool create, unsigned mode = 0755);

/// Opens the folder `path` when it is no link itself and belongs to this user; invalid otherwise.
/// The components before the last are followed (the configured games folder may lie behind a
/// link). A game's folder made by someone else, or a link planted in its place where others may
/// write, is never filled, read as a game or recorded.
TFd OpenOwnFolder(const std::string& path);

/// Frees `name` in `folder` for a new entry: a file, link or empty folder there is removed
/// (never followed). True when the name is free afterwards.
bool ClearName(int folder, const std::string& name);

/// Whether a link in the folder `linkFolder` below `root`, with the target text `target`, ends
/// inside the root when followed on the tree as it is now: links met on the way are followed
/// (at most 40), names that do not exist count as plain folders. Absolute targets never do.
bool LinkStaysInside(int root, const TPathParts& linkFolder, const std::string& target);

/// A symbolic link below a root: its folder's components, its name and its target text.
struct TLinkAt {
  TPathParts Folder;
  std::string Name;
  std::string Target;
};

/// Every symbolic link below the folder `root`, found without following any. A folder that
/// cannot be opened or read is passed over.
std::vector<TLinkAt> LinksBelow(int root);

/// Folders opened below a root by this process so far: the cost of the walks, which grows with
/// the number of folders walked, whatever their depth.
uint64_t FolderOpenCount();

/// Removes `name` in `folder` with everything below it; links are removed, never followed.
/// True when the name is gone.
bool RemoveTreeAt(int folder, const std::string& name);

}  // namespace mvgb::game
