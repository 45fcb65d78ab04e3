/*
 * TemporaryDir gives the canonical temporary folder. LaunchTemporaryCopy makes a fresh mkdtemp
 * folder there, copies the program file into it and spawns the copy. The copy then recognises
 * itself through IsTemporaryCopy and deletes itself through RemoveTemporaryCopy. IsTemporaryCopy
 * depends on MakeCopyFolder's naming and on tempDir being canonical, since it compares against a
 * realpath result.
 */
#include "Launcher.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ProgramFolder.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace mvgb::update {

namespace {

// Copies until read reports end of file, looping on partial writes; EINTR is retried, while any
// other error or a zero-byte write fails.
bool CopyBytes(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof(buffer));
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

std::string TemporaryDir() {
  const std::string dir = os::TempDir();
  // Links are resolved so that the parent folder IsTemporaryCopy gets from realpath compares
  // equal; when realpath fails the folder is used as given.
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return os::IncludeTrailingSeparator(dir);
  std::string canonical(real);
  free(real);
  return os::IncludeTrailingSeparator(canonical);
}

std::string MakeCopyFolder(const std::string& tempDir) {
  std::string pattern = os::IncludeTrailingSeparator(tempDir) + kCopyFolderPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern + "/";
}

bool IsTemporaryCopy(const std::string& programPath, const std::string& tempDir) {
  const size_t slash = programPath.rfind('/');
  if (tempDir.empty() || slash == std::string::npos || programPath.substr(slash + 1) != kTemporaryCopyName)
    return false;
  char* real = realpath(programPath.substr(0, slash + 1).c_str(), nullptr);
  if (!real) return false;
  const std::string folder(real);
  free(real);
  const size_t cut = folder.rfind('/');
  const std::string parent = folder.substr(0, cut + 1), name = folder.substr(cut + 1);
  const size_t prefix = std::strlen(kCopyFolderPrefix);
  // The folder must sit directly in tempDir, and its name must be the prefix plus exactly six
  // characters, the length mkdtemp leaves after filling XXXXXX.
  if (parent != os::IncludeTrailingSeparator(tempDir) || name.size() != prefix + 6 ||
      name.compare(0, prefix, kCopyFolderPrefix) != 0)
    return false;
  struct stat st{};
  // lstat on the already resolved folder: it must be a directory owned by the effective user with
  // no group or other permission bits.
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

std::optional<std::string> CopyToTemporaryDir(const std::string& programPath, const std::string& tempDir) {
  const std::string folder = MakeCopyFolder(tempDir);
  if (folder.empty()) return std::nullopt;
  const std::string target = folder + kTemporaryCopyName;
  const int from = open(programPath.c_str(), O_RDONLY | O_CLOEXEC);
  // O_EXCL refuses an existing file of that name; the create mode is narrowed by the umask, hence
  // the fchmod to 0700 after copying.
  const int to = from < 0 ? -1 : open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  bool ok = to >= 0 && CopyBytes(from, to) && fchmod(to, 0700) == 0;
  // The result of close counts too, as a write error can surface there.
  if (to >= 0) ok = close(to) == 0 && ok;
  if (from >= 0) close(from);
  if (!ok) {
    unlink(target.c_str());
    rmdir(folder.c_str());
    return std::nullopt;
  }
  return target;
}

void RemoveTemporaryCopy(const std::string& programPath) {
  const size_t slash = programPath.rfind('/');
  if (slash == std::string::npos) return;
  unlink(programPath.c_str());
  rmdir(programPath.substr(0, slash).c_str());
}

bool LaunchTemporaryCopy(const std::string& programPath, const std::string& tempDir, const std::string& programDir) {
  const auto copy = CopyToTemporaryDir(programPath, tempDir);
  if (!copy) return false;
  if (setenv(kProgramDirVariable, programDir.c_str(), 1) != 0) return false;
  return os::Process::Spawn({*copy}, tempDir).has_value();
}

}  // namespace mvgb::update
