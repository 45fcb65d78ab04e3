// A separate process that downloads one file with the engine and reports its progress on
// standard output, one line every 50 ms: "recv <bytes> state <state>", and at the end
// "final <state> <failure code> <received> <target exists 0/1>".
// Usage: download_child <program dir> <url> <folder> <name> <new|continue> <limit KB/s, 0 = none>
//                       [<tmpfs size> | fat]
// With a tmpfs size the child first mounts a private tmpfs of that size on <folder>, with "fat"
// a small FAT file system (an image beside the folder, through a loop device); either in a
// mount namespace of its own. It exits with 77 when the system does not allow that.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "contracts/DownloadEngineApi.h"
#include "platform/Library.h"

extern char** environ;

namespace {

bool WriteSmallFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Their output goes to standard error: standard output carries this program's report.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private tmpfs (or FAT file system) on `folder`; unprivileged users get a user namespace
// for a tmpfs. A FAT file system needs a loop device, which only a privileged user may set up.
bool MountSmallFileSystem(const std::string& folder, const std::string& size) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteSmallFile("/proc/self/setgroups", "deny");
    if (!WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Keep the mount to this namespace: nothing may reach the machine's own mount table.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (size == "fat") {
    std::string image = folder;
    while (image.size() > 1 && image.back() == '/') image.pop_back();
    image += ".img";
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, 8 << 20) != 0) return false;
    ::close(fd);
    return RunProgram({"mkfs.vfat", image}) == 0 &&
           RunProgram({"mount", "-t", "vfat", "-o", "loop", image, folder}) == 0;
  }
  return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mvgb::download;
  if (argc < 7) return 2;
  const std::string programDir = argv[1];
  const std::string url = argv[2];
  const std::string folder = argv[3];
  const std::string name = argv[4];
  const bool continued = std::string(argv[5]) == "continue";
  const int limit = std::atoi(argv[6]);
  if (argc > 7 && !MountSmallFileSystem(folder, argv[7])) return 77;

  mvgb::os::Library lib(programDir + "libdownload_engine.so");
  if (!lib.Loaded()) return 3;
  auto init = lib.Function<InitFn>("init");
  auto create = lib.Function<CreateTaskFn>(continued ? "create_continued_task" : "create_new_task");
  auto start = lib.Function<TaskCallFn>("start_task");
  auto query = lib.Function<QueryTaskInfoFn>("query_task_info");
  auto failure = lib.Function<GetFailureDetailFn>("get_failure_detail");
  auto mode = lib.Function<SetSpeedLimitModeFn>("set_speed_limit_mode");
  auto cap = lib.Function<SetSpeedLimitFn>("set_speed_limit");
  if (init(0) != 0) return 4;
  if (limit > 0) {
    mode(kSpeedCustom);
    cap(limit);
  }
  int32_t id = 0;
  if (create(url.data(), static_cast<int32_t>(url.size()), "", 0, "", 0, folder.data(),
             static_cast<int32_t>(folder.size()), name.data(), static_cast<int32_t>(name.size()), &id) != 0 ||
      start(id) != 0)
    return 5;
  DownloadTaskRecord record{};
  for (;;) {
    if (query(id, &record) != 0) return 6;
    std::printf("recv %lld state %d\n", static_cast<long long>(record.ReceivedSize), record.State);
    std::fflush(stdout);
    if (record.State >= 10) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int32_t code = 0;
  if (failure(id, &code) != 0) code = 0;
  const std::string target = folder + (folder.back() == '/' ? "" : "/") + name;
  std::printf("final %d %d %lld %d\n", record.State, code, static_cast<long long>(record.ReceivedSize),
              ::access(target.c_str(), F_OK) == 0 ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
