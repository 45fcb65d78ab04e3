#pragma once
// Lock files shared by the named mutex, the message endpoints and shared memory: an flock on a
// file in the runtime folder marks a name as held by a live process (the kernel drops the lock
// when the process dies, so a file left behind never blocks anyone).
#include <cstdint>
#include <string>
#include <string_view>

namespace mvgb::os {

/// Opens `path` (creating it 0600 when `create`) and takes an exclusive flock without waiting.
/// Gives the descriptor (close-on-exec), or -1 with errno EWOULDBLOCK when a live process holds it
/// (another errno for other failures). The lock is taken on the file the path names right now, so
/// a holder may unlink the file while it holds the lock (see UnlinkAndUnlock).
int TryLockFile(const std::string& path, bool create = true);
/// Removes the lock file while still holding it, then closes (and so releases) the descriptor.
void UnlinkAndUnlock(const std::string& path, int fd);
/// A file-name form of any text: letters, digits, '.', '_' and '-' stay, every other byte becomes
/// "%XX"; a result longer than 200 bytes is shortened to a prefix and a hash of the whole text.
std::string SafeFileName(std::string_view name);
/// 64-bit FNV-1a of the bytes: a stable hash, the same in every process and build.
uint64_t StableHash64(std::string_view bytes);

}  // namespace mvgb::os
