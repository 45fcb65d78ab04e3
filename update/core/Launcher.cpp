#include "Launcher.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "ProgramFolder.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace mvgb::update {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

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
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return os::IncludeTrailingSeparator(dir);
  std::string canonical(real);
  free(real);
  return os::IncludeTrailingSeparator(canonical);
}

bool IsTemporaryCopy(const std::string& programPath, const std::string& tempDir) {
  return !tempDir.empty() && Lower(programPath).find(Lower(tempDir)) != std::string::npos;
}

std::optional<std::string> CopyToTemporaryDir(const std::string& programPath, const std::string& tempDir) {
  const std::string target = os::IncludeTrailingSeparator(tempDir) + kTemporaryCopyName;
  const int from = open(programPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return std::nullopt;
  std::string partial = target + ".XXXXXX";
  const int to = mkostemp(partial.data(), O_CLOEXEC);  // made exclusively, mode 0600
  bool ok = to >= 0;
  if (ok) {
    ok = CopyBytes(from, to) && fchmod(to, 0700) == 0;
    ok = close(to) == 0 && ok;
    ok = ok && rename(partial.c_str(), target.c_str()) == 0;
    if (!ok) unlink(partial.c_str());
  }
  close(from);
  if (!ok) return std::nullopt;
  return target;
}

bool LaunchTemporaryCopy(const std::string& programPath, const std::string& tempDir, const std::string& programDir) {
  const auto copy = CopyToTemporaryDir(programPath, tempDir);
  if (!copy) return false;
  if (setenv(kProgramDirVariable, programDir.c_str(), 1) != 0) return false;
  return os::Process::Spawn({*copy}, tempDir).has_value();
}

}  // namespace mvgb::update
