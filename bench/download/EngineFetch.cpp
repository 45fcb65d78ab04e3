// Downloads addresses with libdownload_engine.so, as the box does: load, init, create, start,
// poll. Usage: engine_fetch <program dir> <url> <folder> <name> [<url> <name>]...
// Every pair after the first is one more task of the same engine, all running at once, saved in
// the same folder. Exit code 0 when every task finished. Writes the most connections the tasks
// used at once, together, to stderr ("peak connections: N").
#include <algorithm>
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
  // All tasks are polled together: the peak is of the connections open at the same moment.
  std::vector<DownloadTaskRecord> records(ids.size());
  std::vector<bool> ended(ids.size(), false);
  int32_t peak = 0;
  for (bool working = true; working;) {
    working = false;
    int32_t connections = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ended[i]) continue;
      // A task the engine no longer answers for ends here, and counts as not finished.
      ended[i] = query(ids[i], &records[i]) != 0 || records[i].State >= 10;
      if (ended[i]) continue;
      connections += records[i].Connections;
      working = true;
    }
    peak = std::max(peak, connections);
    if (working) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "peak connections: %d\n", peak);
  bool allFinished = true;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (records[i].State != kTaskFinished) {
      int32_t code = 0;
      failure(ids[i], &code);
      std::fprintf(stderr, "download %d ended in state %d, code %d\n", ids[i], records[i].State, code);
      allFinished = false;
    }
  }
  uninit();
  return allFinished ? 0 : 1;
}
