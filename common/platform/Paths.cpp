#include "platform/Paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mvgb::os {

namespace {
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}
std::string DirOf(const std::string& file) {
  const auto pos = file.rfind('/');
  return pos == std::string::npos ? std::string("./") : file.substr(0, pos + 1);
}
}  // namespace

std::string ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDir() { return DirOf(ExecutablePath()); }

std::string ModuleDirOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return ExecutableDir();
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return DirOf(resolved);
  return DirOf(info.dli_fname);
}

std::string LibraryFileName(std::string_view name) {
  std::string base(name);
  if (base.size() > 4 && (base.ends_with(".dll") || base.ends_with(".DLL"))) base.resize(base.size() - 4);
  if (base.ends_with(".so")) return base;
  return "lib" + base + ".so";
}

std::string HomeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string RoamingAppDataDir() { return EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"); }
std::string ConfigHomeDir() { return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }
std::string TempDir() { return EnvOr("TMPDIR", "/tmp"); }

std::string RuntimeDirName() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/mvgamebox";
  return "/tmp/mvgamebox-" + std::to_string(getuid());
}

std::string RuntimeDir() {
  std::string dir = RuntimeDirName();
  ForceDirectories(dir, 0700);
  return dir;
}

bool ForceDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(path);
}

std::string IncludeTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  return path;
}

std::string JoinWindowsPath(const std::string& folder, std::string_view relative) {
  std::string rel(relative);
  for (char& c : rel)
    if (c == '\\') c = kPathSeparator;
  if (!rel.empty() && rel.front() == kPathSeparator) return rel;
  if (folder.empty()) return rel;
  return IncludeTrailingSeparator(folder) + rel;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace mvgb::os
