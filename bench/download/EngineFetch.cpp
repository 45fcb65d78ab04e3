// Downloads addresses with libdownload_engine.so, as the box does: load, init, create, start,
// poll. Usage: engine_fetch <program dir> <url> <folder> <name> [<url> <name>]...
// Every pair after the first is one more task of the same engine, all running at once, saved in
// the same folder. Exit code 0 when every task finished.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "contracts/DownloadEngineApi.h"
#include "platform/Library.h"

int main(int argc, char** argv) {
  using namespace mvgb::download;
  if (argc < 5 || (argc - 5) % 2 != 0) {
    std::fprintf(stderr, "usage: engine_fetch <program dir> <url> <folder> <name> [<url> <name>]...\n");
    return 2;
  }
  const std::string folder = argv[3];
  std::vector<std::pair<std::string, std::string>> jobs = {{argv[2], argv[4]}};
  for (int i = 5; i + 1 < argc; i += 2) jobs.emplace_back(argv[i], argv[i + 1]);
  mvgb::os::Library lib(std::string(argv[1]) + "/libdownload_engine.so");
  if (!lib.Loaded()) return 3;
  auto init = lib.Function<InitFn>("init");
  auto uninit = lib.Function<UninitFn>("uninit");
  auto create = lib.Function<CreateTaskFn>("create_new_task");
  auto start = lib.Function<TaskCallFn>("start_task");
  auto query = lib.Function<QueryTaskInfoFn>("query_task_info");
  auto failure = lib.Function<GetFailureDetailFn>("get_failure_detail");
  if (init(0) != 0) return 4;
  std::vector<int32_t> ids;
  for (const auto& [url, name] : jobs) {
    int32_t id = 0;
    if (create(url.data(), static_cast<int32_t>(url.size()), "", 0, "", 0, folder.data(),
               static_cast<int32_t>(folder.size()), name.data(), static_cast<int32_t>(name.size()), &id) != 0 ||
        start(id) != 0)
      return 4;
    ids.push_back(id);
  }
  bool allFinished = true;
  for (const int32_t id : ids) {
    DownloadTaskRecord record{};
    while (query(id, &record) == 0 && record.State < 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (record.State != kTaskFinished) {
      int32_t code = 0;
      failure(id, &code);
      std::fprintf(stderr, "download %d ended in state %d, code %d\n", id, record.State, code);
      allFinished = false;
    }
  }
  uninit();
  return allFinished ? 0 : 1;
}
