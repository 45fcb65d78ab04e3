// A process that loads the database module from a folder, writes one record with UpdateItem and
// is killed the moment the call returns: what it wrote must already be on disk.
//
// The writer also stands between the module and the C library's fdatasync and fsync (its own
// definitions, exported, come first in the lookup): it writes the names of the files synced during the call
// into <syncs file>, one per line, before it is killed. A kill alone cannot show a missing sync
// (the system's page cache outlives the process); the list can.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "contracts/MvDatabaseApi.h"

namespace {

std::atomic<bool> gCounting{false};
std::string gSynced;  // one name per line; only the calling thread syncs during UpdateItem

void NoteSync(int fd) {
  if (!gCounting) return;
  char target[4096];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  const std::string path = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
  gSynced += path.substr(path.rfind('/') + 1) + "\n";
}

template <class TFn>
TFn Real(const char* name) {
  return reinterpret_cast<TFn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  NoteSync(fd);
  static auto real = Real<int (*)(int)>("fdatasync");
  return real ? real(fd) : -1;
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  NoteSync(fd);
  static auto real = Real<int (*)(int)>("fsync");
  return real ? real(fd) : -1;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  void* lib = dlopen((std::string(argv[1]) + "/libMvDatabase.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 3;
  auto get = reinterpret_cast<mvgb::GetDatabaseManagerFn>(dlsym(lib, "GetDatabaseManager"));
  mvgb::IMvDatabaseManager* manager = nullptr;
  if (get) get(&manager);
  if (!manager) return 4;
  mvgb::BStr item = mvgb::BStrFromUtf8(argv[2]);
  mvgb::BStr reply = nullptr;
  gCounting = true;
  const int32_t rc = manager->UpdateItem(item, &reply);
  gCounting = false;
  if (rc != 0) return 5;
  if (mvgb::BStrToUtf8(reply).find("\"result\":true") == std::string::npos) return 6;
  std::FILE* syncs = std::fopen(argv[3], "wb");
  if (!syncs || std::fwrite(gSynced.data(), 1, gSynced.size(), syncs) != gSynced.size() || std::fclose(syncs) != 0)
    return 8;
  kill(getpid(), SIGKILL);
  return 7;
}
