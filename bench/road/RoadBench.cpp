// From the 下载 click to the stored "ExeGame" record, for a 100 MiB zip package from the real
// portal, against `curl -o` of the same package followed by `bsdtar -xf` into a folder, in one
// run (the reference before and after the box; the faster of the two counts). Target: <= 1.2x.
// The record is looked for in the database file every millisecond (WaitForGameRecord).
// A program of its own in a private world (the tests' world), run by bench/road/run.sh under Xvfb.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "RoadWorld.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace mvgb::test {
namespace {

constexpr int kStarJump = 1001;
constexpr size_t kPackageBytes = size_t{100} << 20;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The StarJump package grown to 100 MiB by a data file of random (incompressible) bytes, stored.
bool WriteBigPackage(const std::string& path) {
  archive* a = archive_write_new();
  bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
            archive_write_set_options(a, "zip:compression=store") == ARCHIVE_OK &&
            archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  std::mt19937_64 random(21);
  std::string data(kPackageBytes, '\0');
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(&data[i], &v, 8);
  }
  const std::pair<std::string, std::string> files[] = {
      {"StarJump/RunGame.ini", "[setup]\r\nSoftId=1001\r\nAppTitle=StarJump\r\nEname=StarJump\r\nAppName=bin\\StarJump\r\n"},
      {"StarJump/bin/StarJump", "#!/bin/sh\nexit 0\n"},
      {"StarJump/data/level.bin", data}};
  for (const auto& [name, bytes] : files) {
    if (!ok) break;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0755);
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         archive_write_data(a, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size());
    archive_entry_free(e);
  }
  if (archive_write_close(a) != ARCHIVE_OK) ok = false;
  archive_write_free(a);
  return ok;
}

// When the game's "ExeGame" record became visible in the box's database. A read-only connection
// of its own looks it up by key every millisecond: a prepared lookup costs microseconds while
// nothing changed, so the moment the box's commit shows is known to about a millisecond (a look
// through the broker reads the whole table, far too costly to ask that often).
std::optional<Clock::time_point> WaitForGameRecord(const std::string& database, int id, int timeoutMs) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  std::optional<Clock::time_point> seen;
  sqlite3_stmt* lookup = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM ExeGame WHERE id=?", -1, &lookup, nullptr) == SQLITE_OK &&
      sqlite3_bind_int(lookup, 1, id) == SQLITE_OK) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!seen && Clock::now() < deadline) {
      const int step = sqlite3_step(lookup);
      if (step == SQLITE_ROW) seen = Clock::now();
      sqlite3_reset(lookup);  // ends the read: the box's checkpoints are never held up
      if (step != SQLITE_ROW && step != SQLITE_DONE && step != SQLITE_BUSY) break;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  sqlite3_finalize(lookup);
  sqlite3_close(db);
  return seen;
}

// curl -o (following the portal's redirection to the package, as the box does), then bsdtar -xf
// into a new folder. Counts only when the package's big file came out whole: without -L curl
// saves the redirection's empty body, and bsdtar unpacks that as an empty archive.
double Reference(const std::string& url) {
  const std::string dir = NewTempDir("reference");
  const auto start = Clock::now();
  const bool ok = RunForOutput({"curl", "-s", "-f", "-L", "-o", dir + "/package.zip", url}, 120000) &&
                  RunForOutput({"bsdtar", "-xf", dir + "/package.zip", "-C", dir}, 120000);
  const double seconds = Seconds(Clock::now() - start);
  std::error_code error;
  const bool whole = fs::file_size(dir + "/StarJump/data/level.bin", error) == kPackageBytes && !error;
  fs::remove_all(dir);
  return ok && whole ? seconds : -1;
}

TEST(RoadBench, DownloadClickToExeGameRecord) {
  TRoadWorld world;
  ASSERT_TRUE(world.Problem().empty()) << world.Problem();
  ASSERT_TRUE(WriteBigPackage(world.PackagesFolder() + "StarJump.zip"));
  const std::string url = world.PortalUrl() + "/down.asp?id=" + std::to_string(kStarJump);
  const double before = Reference(url);

  ASSERT_TRUE(world.StartBox());
  ASSERT_TRUE(world.WaitForElement("/v5/my/", "#games"));  // the window has its pages (and its final form)
  ASSERT_TRUE(world.ClickNav(3));
  const std::string download = ".card[data-id=\"" + std::to_string(kStarJump) + "\"] button";
  const auto page = world.WaitForElement("/v5/danji/", download);
  ASSERT_TRUE(page);
  const auto start = Clock::now();
  ASSERT_TRUE(world.ClickElement(*page, download));
  const auto seen = WaitForGameRecord(world.ProgramCopy() + "Data.db", kStarJump, 300000);
  ASSERT_TRUE(seen);
  const double box = Seconds(*seen - start);
  const auto stored = [&] {  // the record as the box's own readers get it
    for (const text::Json& r : world.Records("ExeGame"))
      if (r.value("id", 0) == kStarJump) return true;
    return false;
  };
  ASSERT_TRUE(stored());
  world.StopBox();

  const double after = Reference(url);
  ASSERT_GT(before, 0);
  ASSERT_GT(after, 0);
  const double reference = std::min(before, after);
  std::printf("100 MiB zip package, 下载 click to ExeGame record: box %.2f s\n", box);
  std::printf("curl -o + bsdtar -xf of the same package: %.2f s (before) / %.2f s (after)\n", before, after);
  std::printf("box / reference = %.2fx (target <= 1.2x)\n", box / reference);
}

}  // namespace
}  // namespace mvgb::test
