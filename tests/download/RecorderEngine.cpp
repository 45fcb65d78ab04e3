// A stand-in for libdownload_engine.so that records every call in the file named by
// MVGB_RECORDER_LOG, so that a test can see what the binding asks of the engine. init answers
// the number in MVGB_RECORDER_INIT (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "contracts/DownloadEngineApi.h"

namespace {
// Appends one line per call to the file named by MVGB_RECORDER_LOG. The file is opened and closed
// on each call, so a test can read it between calls. When the variable is unset or the file cannot
// be opened, nothing is written and the call goes on as usual.
void Record(const std::string& line) {
  const char* path = std::getenv("MVGB_RECORDER_LOG");
  if (!path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
}  // namespace

int32_t init(int32_t reserved) {
  Record("init " + std::to_string(reserved));
  const char* result = std::getenv("MVGB_RECORDER_INIT");
  // atoi gives 0 for text that is no number, so an unparsable MVGB_RECORDER_INIT answers the same
  // as an unset one.
  return result ? std::atoi(result) : 0;
}
void uninit() { Record("uninit"); }
int32_t create_new_task(const char*, int32_t, const char*, int32_t, const char*, int32_t, const char*, int32_t,
                        const char*, int32_t, int32_t*) {
  Record("create_new_task");
  return 0;
}
int32_t create_continued_task(const char*, int32_t, const char*, int32_t, const char*, int32_t, const char*,
                              int32_t, const char*, int32_t, int32_t*) {
  Record("create_continued_task");
  return 0;
}
// The calls from here to delete_tempfile are not recorded, so the log never shows them.
int32_t start_task(int32_t) { return 0; }
int32_t stop_task(int32_t) { return 0; }
int32_t delete_task(int32_t) { return 0; }
// Both queries answer 1 and leave their out-parameter untouched.
int32_t query_task_info(int32_t, mvgb::download::DownloadTaskRecord*) { return 1; }
int32_t get_failure_detail(int32_t, int32_t*) { return 1; }
int32_t is_tempfile_exist(const char*, int32_t) { return 0; }
int32_t delete_tempfile(const char*, int32_t) { return 0; }
int32_t set_speed_limit_mode(int32_t mode) {
  Record("set_speed_limit_mode " + std::to_string(mode));
  return 0;
}
int32_t set_speed_limit(int32_t kbps) {
  Record("set_speed_limit " + std::to_string(kbps));
  // A negative rate is refused with 2; any other rate, 0 included, answers 0.
  return kbps < 0 ? 2 : 0;
}
int32_t set_upload_speed_limit(int32_t a, int32_t b) {
  Record("set_upload_speed_limit " + std::to_string(a) + " " + std::to_string(b));
  return 0;
}
int32_t cancel_speed_limit() {
  Record("cancel_speed_limit");
  return 0;
}
