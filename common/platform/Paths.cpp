#include "platform/Paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Creates `path` 0700, or checks the folder already there: a real folder (the open refuses a
// link and anything that is not a folder) owned by this user with no rights for group and others.
// The checks look at the opened folder itself, not at a name that could be swapped meanwhile; and
// once it is ours and closed to others, nobody else can rename or replace it (its parent is this
// user's runtime folder or the sticky /tmp). Empty when usable, else why not.
std::string MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "cannot create " + path + ": " + std::strerror(errno);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return path + " is a link or a file, not a folder";
    return "cannot open " + path + ": " + std::strerror(errno);
  }
  struct stat st {};
  const bool stated = fstat(fd, &st) == 0;
  close(fd);
  if (!stated || !S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != geteuid()) return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return path + " is open to other users (mode " + mode + ")";
  }
  return {};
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
std::string ProductDataDir() {
  const std::string dir = RoamingAppDataDir() + "/Ordavo/MvGameBox/";
  ForceDirectories(dir, 0700);  // a folder that cannot be made shows up when it is used
  return dir;
}
std::string ConfigHomeDir() { return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }
std::string TempDir() { return EnvOr("TMPDIR", "/tmp"); }

std::string RuntimeDirName() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/mvgamebox";
  return "/tmp/mvgamebox-" + std::to_string(getuid());
}

std::string RuntimeDir(std::string* error) {
  const std::string dir = RuntimeDirName();
  std::string why;
  // The windows are sockets named "<folder>/windows/<32 hex digits>", and a socket's name has room
  // for 107 bytes: in a longer folder the box would run without a window anyone could reach.
  constexpr size_t kWindowNameLength = sizeof("/windows/") - 1 + 32;
  if (dir.size() + kWindowNameLength >= sizeof(sockaddr_un{}.sun_path))
    why = dir + " is too long a path for the window sockets";
  // $XDG_RUNTIME_DIR belongs to the session; only our own folder in it is checked.
  else if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r && !ForceDirectories(r, 0700))
    why = std::string("cannot create ") + r + ": " + std::strerror(errno);
  else
    why = MakePrivateFolder(dir);
  if (why.empty()) return dir;
  if (error) *error = "the runtime folder cannot be used: " + why;
  return {};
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
