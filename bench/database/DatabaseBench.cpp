// Measures the database module against the sqlite3 command-line tool doing the same work on the
// same file, and prints the ratios:
//  - writes: N single UpdateItem calls (each its own durable commit) against the tool running the
//    same N REPLACE statements in autocommit, on the same WAL file with synchronous=FULL, taking
//    turns in rounds; and, for comparison, the tool in its default rollback-journal mode on a
//    file of its own;
//  - queries: QueryTable of the N Download rows against the tool's "SELECT * FROM Download" with
//    JSON output, each repeated R times in one process.
// Usage: database_bench [--queries] [rows] [query repetitions] [work folder]
// --queries skips the timed writes: the tool stores the rows in one transaction, then only the
// queries are measured.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contracts/MvDatabaseApi.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mvgb::BStr;

extern char** environ;

namespace {
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Minor page faults so far of this process (RUSAGE_SELF) or of its ended children.
long MinorFaults(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_minflt;
}

// Runs sqlite3 on `db` with `script` as its standard input and the output thrown away; the
// wall time of the whole run.
double RunTool(const std::string& db, const std::string& script) {
  std::string dbArg = db;
  char name[] = "sqlite3";
  char* argv[] = {name, dbArg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start sqlite3\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sqlite3 failed on %s\n", script.c_str());
    std::exit(1);
  }
  return t;
}

std::string Record(int id) {
  return "{\"type\":\"Download\",\"id\":" + std::to_string(id) + ",\"name\":\"游戏 " + std::to_string(id) +
         "\",\"url\":\"http://127.0.0.1/down.asp?id=" + std::to_string(id) +
         "\",\"filePath\":\"/home/u/Downloads/\",\"fileName\":\"game" + std::to_string(id) +
         ".zip\",\"fileSize\":123456789,\"recvSize\":" + std::to_string(id * 1000) +
         ",\"createTime\":1371000000,\"totalSeconds\":42}";
}

// The same record as the literal statement the tool runs ('' quoting, which the tool needs).
std::string Statement(int id) {
  return "REPLACE INTO Download VALUES(" + std::to_string(id) + ",'游戏 " + std::to_string(id) +
         "','http://127.0.0.1/down.asp?id=" + std::to_string(id) + "','/home/u/Downloads/','game" +
         std::to_string(id) + ".zip',123456789," + std::to_string(id * 1000) + ",1371000000,42);\n";
}

constexpr int kRounds = 5;

const char* kCreateDownload =
    "CREATE TABLE IF NOT EXISTS Download(id UNIQUE, name, url, filePath, fileName, fileSize, recvSize, "
    "createTime, totalSeconds);\n";
}  // namespace

int main(int argc, char** argv) {
  const bool queriesOnly = argc > 1 && std::string(argv[1]) == "--queries";
  if (queriesOnly) {
    --argc;
    ++argv;
  }
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
  std::string work = argc > 3 ? argv[3] : (fs::temp_directory_path() / "mvgb-dbbench-XXXXXX").string();
  if (argc <= 3 && !mkdtemp(work.data())) return 1;
  fs::create_directories(work);
  const std::string module = work + "/libMvDatabase.so";
  const std::string db = work + "/Data.db";
  fs::remove(db);
  fs::copy_file(std::string(MVGB_PROGRAM_DIR) + "/libMvDatabase.so", module, fs::copy_options::overwrite_existing);

  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto get = lib ? reinterpret_cast<mvgb::GetDatabaseManagerFn>(dlsym(lib, "GetDatabaseManager")) : nullptr;
  mvgb::IMvDatabaseManager* manager = nullptr;
  if (get) get(&manager);
  if (!manager) {
    std::fprintf(stderr, "no manager from %s\n", module.c_str());
    return 1;
  }

  // Writes: the module's UpdateItem calls and the tool's REPLACE statements take turns in rounds
  // over the same ids of the same file (WAL, synchronous=FULL, one commit each), so both meet the
  // same load from other processes. The tool's default rollback journal runs on a file of its own.
  double moduleWrites = 0, toolWalWrites = 0, toolDefaultWrites = 0;
  const std::string defaultDb = work + "/default.db";
  const std::string createScript = work + "/create.sql";
  std::ofstream(createScript) << kCreateDownload;
  RunTool(defaultDb, createScript);
  const int perRound = (rows + kRounds - 1) / kRounds;
  if (queriesOnly) {
    const std::string fillScript = work + "/fill.sql";
    {
      std::ofstream out(fillScript);
      out << "BEGIN;\n";
      for (int i = 1; i <= rows; ++i) out << Statement(i);
      out << "COMMIT;\n";
    }
    RunTool(db, fillScript);
  }
  for (int round = 0; round < kRounds && !queriesOnly; ++round) {
    const int first = round * perRound + 1;
    const int last = std::min(rows, first + perRound - 1);
    std::vector<BStr> items;
    for (int i = first; i <= last; ++i) items.push_back(mvgb::BStrFromUtf8(Record(i)));
    auto start = Clock::now();
    for (BStr item : items) {
      BStr reply = nullptr;
      manager->UpdateItem(item, &reply);
      mvgb::BStrFree(reply);
    }
    moduleWrites += Seconds(start);
    for (BStr item : items) mvgb::BStrFree(item);

    const std::string writeScript = work + "/writes.sql";
    {
      std::ofstream out(writeScript);
      out << "PRAGMA synchronous=FULL;\n";
      for (int i = first; i <= last; ++i) out << Statement(i);
    }
    toolWalWrites += RunTool(db, writeScript);
    toolDefaultWrites += RunTool(defaultDb, writeScript);
  }

  // Queries: the whole Download table, R times per round, module and tool taking turns; the
  // best round of each counts, so that load from other processes weighs less. The module's
  // connection is open before its clock starts, so the tool's start, opening of the file and
  // schema and exit (the best run of a script that asks for no rows) are taken off the tool's
  // time. The tool's side still does less than the module: its output is thrown away where the
  // module's reply is built whole in the caller's memory, in UTF-16 with every non-ASCII
  // character escaped.
  BStr table = mvgb::BStrFromUtf8("Download");
  const std::string queryScript = work + "/queries.sql";
  const std::string startScript = work + "/start.sql";
  {
    std::ofstream out(queryScript);
    out << ".mode json\n";
    for (int r = 0; r < repeats; ++r) out << "SELECT * FROM Download;\n";
    std::ofstream(startScript) << ".mode json\nSELECT * FROM Download LIMIT 0;\n";
  }
  size_t replyChars = 0;
  double moduleQueries = 1e9, toolRun = 1e9, toolStart = 1e9;
  long moduleFaults = 0, toolFaults = 0;
  for (int round = 0; round < kRounds; ++round) {
    const long selfFaults = MinorFaults(RUSAGE_SELF);
    const auto start = Clock::now();
    for (int r = 0; r < repeats; ++r) {
      BStr reply = nullptr;
      manager->QueryTable(table, &reply);
      replyChars = mvgb::BStrLen(reply);
      mvgb::BStrFree(reply);
    }
    moduleQueries = std::min(moduleQueries, Seconds(start) / repeats);
    moduleFaults += MinorFaults(RUSAGE_SELF) - selfFaults;
    const long childFaults = MinorFaults(RUSAGE_CHILDREN);
    toolRun = std::min(toolRun, RunTool(db, queryScript));
    toolFaults += MinorFaults(RUSAGE_CHILDREN) - childFaults;
    toolStart = std::min(toolStart, RunTool(db, startScript));
  }
  const double toolQueries = (toolRun - toolStart) / repeats;
  mvgb::BStrFree(table);
  manager->Release();

  std::printf("rows: %d, query repetitions: %d, folder: %s\n", rows, repeats, work.c_str());
  if (!queriesOnly) {
    std::printf("writes  module UpdateItem (WAL, sync FULL):  %8.3f s  (%.3f ms each)\n", moduleWrites,
                1000 * moduleWrites / rows);
    std::printf("writes  sqlite3 (same file, WAL, sync FULL): %8.3f s  (%.3f ms each)\n", toolWalWrites,
                1000 * toolWalWrites / rows);
    std::printf("writes  sqlite3 default (rollback journal):  %8.3f s  (%.3f ms each)\n", toolDefaultWrites,
                1000 * toolDefaultWrites / rows);
  }
  std::printf("query   module QueryTable (%zu chars):    %8.3f ms\n", replyChars, 1000 * moduleQueries);
  std::printf("query   sqlite3 .mode json:                   %8.3f ms  (run of %d: %.3f ms, less start, open and exit: %.3f ms)\n",
              1000 * toolQueries, repeats, 1000 * toolRun, 1000 * toolStart);
  std::printf("query   minor page faults per query: module %ld, sqlite3 %ld (its start included)\n",
              moduleFaults / (kRounds * repeats), toolFaults / (kRounds * repeats));
  if (!queriesOnly) {
    std::printf("ratio writes module / sqlite3 WAL:     %.2f  (target <= 1.2)\n", moduleWrites / toolWalWrites);
    std::printf("ratio writes module / sqlite3 default: %.2f\n", moduleWrites / toolDefaultWrites);
  }
  std::printf("ratio query  module / sqlite3:         %.2f  (target <= 1.5)\n", moduleQueries / toolQueries);
  // A folder the benchmark made for itself goes when it ends; a folder given stays.
  dlclose(lib);
  std::error_code ignored;
  if (argc <= 3) fs::remove_all(work, ignored);
  return 0;
}
