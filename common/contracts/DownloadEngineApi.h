#pragma once
// The contract of the task engine libdownload_engine.so: its exports, their argument forms and
// the task record that query_task_info fills. Included by the engine and by every caller.
//
// Every text argument is given in the system ANSI code page followed by its length in bytes.
// Results are 0 for success unless said otherwise. Task ids are handed out by the engine;
// 0 stands for no task.
#include <cstddef>  // offsetof
#include <cstdint>  // int32_t, int64_t

namespace mvgb::download {

/// Task states as query_task_info reports them.
enum TaskState : int32_t {
  kTaskConnecting = 0,   // queued or connecting (working)
  kTaskReceiving = 1,    // receiving data (working)
  kTaskCompleting = 2,   // writing out and renaming the finished file (working)
  kTaskStopped = 10,     // created but not started, or stopped; the partial file is kept
  kTaskFinished = 11,    // the target file is complete
  kTaskFailed = 12,      // see get_failure_detail
};

/// Bits of the task record's Flags.
enum TaskFlags : int32_t {
  /// The server announced the file's length nowhere (no Content-Length, no total in
  /// Content-Range): the size is what arrived before the server closed the connection, so a
  /// body cut off by a clean close cannot be told from a whole one.
  kTaskLengthUnannounced = 1,
};

/// Codes given by get_failure_detail for a failed task.
enum FailureCode : int32_t {
  kFailServerUnreachable = 301,  // refused or timed-out connection, or 5xx answers after retries
  kFailResourceInvalid = 302,    // 404, 410 and the other 4xx answers
  kFailResourceUnstable = 304,   // repeated dropped connections, or a server contradicting itself
  kFailDnsError = 801,           // the host name cannot be resolved
  kFailDiskFull = 10003,         // no space left (or quota exceeded) on the target's file system
  kFailWriteError = 10004,       // the partial or target file cannot be created, written or renamed
  kFailFatFileTooLarge = 10010,  // the file does not fit the 4 GiB limit of a FAT file system
  kFailPartialUnreadable = 10012,  // the partial file of an earlier task cannot be opened
};

/// Results of the task calls other than 0.
enum EngineResult : int32_t {
  kEngineOk = 0,
  kEngineNotInitialised = 1,  // init has not been called (or uninit has)
  kEngineBadArgument = 2,     // empty, over-long or malformed texts; only http and https
  kEngineUnknownTask = 3,     // no task with that id
  kEngineTargetBusy = 4,      // another working task writes the same target
  kEngineWrongState = 5,      // e.g. start_task on a finished task
  kEngineSystemError = 6,     // the engine's thread could not be started
};

/// Speed modes of set_speed_limit_mode.
enum SpeedMode : int32_t {
  kSpeedCustom = 0,     // set_speed_limit caps all tasks together; 0 KB/s stops every transfer
  kSpeedUnlimited = 1,
  kSpeedSmart = 3,      // adaptive: leaves headroom for other traffic on the line
};

#pragma pack(push, 1)
/// The task record (1096 bytes, little-endian). Offsets 0, 28 and 44 are the contract; the
/// other members are this engine's own additions. The record is packed: read its 64-bit
/// members by value (a reference to one would be misaligned).
struct DownloadTaskRecord {
  int32_t State;            // 0: TaskState
  int32_t FailureCode;      // 4: FailureCode when State is kTaskFailed, else 0
  int32_t Connections;      // 8: connections currently open for this task
  int32_t TaskId;           // 12
  int64_t Speed;            // 16: bytes received during the last second
  int32_t Flags;            // 24: TaskFlags
  int64_t TotalSize;        // 28: file size in bytes, 0 until known
  int64_t ResumedFrom;      // 36: bytes that were already present when this task started
  int64_t ReceivedSize;     // 44: bytes of the file received so far
  char TargetPath[1040];    // 52: full target path, ANSI, zero-terminated (cut when longer)
  int32_t Reserved2;        // 1092
};
#pragma pack(pop)
static_assert(sizeof(DownloadTaskRecord) == 1096, "the task record is 1096 bytes");
static_assert(offsetof(DownloadTaskRecord, State) == 0);
static_assert(offsetof(DownloadTaskRecord, TotalSize) == 28);
static_assert(offsetof(DownloadTaskRecord, ReceivedSize) == 44);

}  // namespace mvgb::download

#define MVGB_DOWNLOAD_ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

// The exports. Function pointer types below name each one for bindings that load the library.
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t init(int32_t reserved);
MVGB_DOWNLOAD_ENGINE_EXPORT void uninit();
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t create_new_task(const char* url, int32_t urlLength, const char* text2,
                                                    int32_t text2Length, const char* text3, int32_t text3Length,
                                                    const char* folder, int32_t folderLength,
                                                    const char* fileName, int32_t fileNameLength,
                                                    int32_t* taskId);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t create_continued_task(const char* url, int32_t urlLength, const char* text2,
                                                          int32_t text2Length, const char* text3,
                                                          int32_t text3Length, const char* folder,
                                                          int32_t folderLength, const char* fileName,
                                                          int32_t fileNameLength, int32_t* taskId);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t start_task(int32_t taskId);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t stop_task(int32_t taskId);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t delete_task(int32_t taskId);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t query_task_info(int32_t taskId, mvgb::download::DownloadTaskRecord* record);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t get_failure_detail(int32_t taskId, int32_t* code);
/// Non-zero when a partial file of an earlier task exists for the full target path.
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t is_tempfile_exist(const char* targetPath, int32_t targetPathLength);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t delete_tempfile(const char* targetPath, int32_t targetPathLength);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t set_speed_limit_mode(int32_t mode);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t set_speed_limit(int32_t downloadKBps);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t set_upload_speed_limit(int32_t uploadKBps, int32_t uploadKBpsAgain);
MVGB_DOWNLOAD_ENGINE_EXPORT int32_t cancel_speed_limit();

namespace mvgb::download {
using InitFn = decltype(&::init);
using UninitFn = decltype(&::uninit);
using CreateTaskFn = decltype(&::create_new_task);
using TaskCallFn = decltype(&::start_task);
using QueryTaskInfoFn = decltype(&::query_task_info);
using GetFailureDetailFn = decltype(&::get_failure_detail);
using TempFileFn = decltype(&::is_tempfile_exist);
using SetSpeedLimitModeFn = decltype(&::set_speed_limit_mode);
using SetSpeedLimitFn = decltype(&::set_speed_limit);
using SetUploadSpeedLimitFn = decltype(&::set_upload_speed_limit);
using CancelSpeedLimitFn = decltype(&::cancel_speed_limit);
}  // namespace mvgb::download
