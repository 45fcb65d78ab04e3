// A process that loads the database module from a folder, writes one record with UpdateItem and
// is killed the moment the call returns: what it wrote must already be on disk.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "contracts/MvDatabaseApi.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* lib = dlopen((std::string(argv[1]) + "/libMvDatabase.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 3;
  auto get = reinterpret_cast<mvgb::GetDatabaseManagerFn>(dlsym(lib, "GetDatabaseManager"));
  mvgb::IMvDatabaseManager* manager = nullptr;
  if (get) get(&manager);
  if (!manager) return 4;
  mvgb::BStr item = mvgb::BStrFromUtf8(argv[2]);
  mvgb::BStr reply = nullptr;
  if (manager->UpdateItem(item, &reply) != 0) return 5;
  if (mvgb::BStrToUtf8(reply).find("\"result\":true") == std::string::npos) return 6;
  kill(getpid(), SIGKILL);
  return 7;
}
