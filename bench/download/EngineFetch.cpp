// Downloads one address with libdownload_engine.so, as the box does: load, init, create, start,
// poll. Usage: engine_fetch <program dir> <url> <folder> <name>. Exit code 0 when finished.
// Writes the most connections the task used at once to stderr ("peak connections: N").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "contracts/DownloadEngineApi.h"
#include "platform/Library.h"

int main(int argc, char** argv) {
  using namespace mvgb::download;
  if (argc != 5) {
    std::fprintf(stderr, "usage: engine_fetch <program dir> <url> <folder> <name>\n");
    return 2;
  }
  const std::string url = argv[2];
  const std::string folder = argv[3];
  const std::string name = argv[4];
  mvgb::os::Library lib(std::string(argv[1]) + "/libdownload_engine.so");
  if (!lib.Loaded()) return 3;
  auto init = lib.Function<InitFn>("init");
  auto uninit = lib.Function<UninitFn>("uninit");
  auto create = lib.Function<CreateTaskFn>("create_new_task");
  auto start = lib.Function<TaskCallFn>("start_task");
  auto query = lib.Function<QueryTaskInfoFn>("query_task_info");
  auto failure = lib.Function<GetFailureDetailFn>("get_failure_detail");
  int32_t id = 0;
  if (init(0) != 0 ||
      create(url.data(), static_cast<int32_t>(url.size()), "", 0, "", 0, folder.data(),
             static_cast<int32_t>(folder.size()), name.data(), static_cast<int32_t>(name.size()), &id) != 0 ||
      start(id) != 0)
    return 4;
  DownloadTaskRecord record{};
  int32_t peak = 0;
  while (query(id, &record) == 0 && record.State < 10) {
    peak = std::max(peak, record.Connections);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "peak connections: %d\n", peak);
  int32_t code = 0;
  if (record.State != kTaskFinished) {
    failure(id, &code);
    std::fprintf(stderr, "download ended in state %d, code %d\n", record.State, code);
  }
  uninit();
  return record.State == kTaskFinished ? 0 : 1;
}
