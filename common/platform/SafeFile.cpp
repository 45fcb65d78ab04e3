/*
 * Wraps POSIX calls for three file jobs: reading a whole file, replacing a file atomically, and
 * holding an exclusive flock. WriteFileAtomic writes and fsyncs a uniquely named temporary beside
 * the target, renames it over the target, then fsyncs the folder. On any failure the temporary is
 * unlinked and the target keeps its old contents. FileLock opens its own descriptor, so the lock
 * lasts as long as the object.
 */
#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mvgb::os {

ReadResult ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only ENOENT counts as Missing; permission and other errors report Failed, and out stays empty.
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  char buf[16384];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ReadResult::Ok;
}

namespace {
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // Example: "a/b" syncs "a", "/b" syncs "/", and "b" syncs ".".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // makes the rename durable; a failure here loses nothing already visible
  close(fd);
}
}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(path);
  return true;
}

FileLock::FileLock(const std::string& lockPath) {
  FFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FFd < 0) return;
  while (flock(FFd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    close(FFd);
    FFd = -1;
    return;
  }
}

FileLock::~FileLock() {
  if (FFd >= 0) close(FFd);  // closing the last descriptor releases the lock
}

}  // namespace mvgb::os
