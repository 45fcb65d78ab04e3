#pragma once
// The contract of libNxDownloader.so: its Nx_* exports and the 540-byte task record that
// Nx_QueryTaskInfo fills. Texts are zero-terminated UTF-16. Included by the library and by the
// binding TNxDownloader.
#include <cstddef>  // offsetof
#include <cstdint>  // int32_t, int64_t

namespace mvgb::download {

/// Status values of the record: 3 finished, 4 failed, anything else still running.
enum NxTaskStatus : int32_t {
  kNxCreated = 0,
  kNxRunning = 1,
  kNxFinished = 3,
  kNxFailed = 4,
};

/// Results of Nx_* calls other than 0.
enum NxResult : int32_t {
  kNxOk = 0,
  kNxBadArgument = 2,   // empty, over-long or malformed texts; only http and https
  kNxUnknownTask = 3,
  kNxWrongState = 5,
  kNxSystemError = 6,
};

inline constexpr int kNxNameUnits = 260;

#pragma pack(push, 1)
/// Packed: read the 64-bit members by value (a reference to one would be misaligned).
struct NxTaskRecord {
  int32_t Status;                    // 0: NxTaskStatus
  int64_t TotalSize;                 // 4
  int64_t ReceivedSize;              // 12
  char16_t FileName[kNxNameUnits];   // 20: name of the saved file, zero-terminated
};
#pragma pack(pop)
static_assert(sizeof(NxTaskRecord) == 540, "the Nx task record is 540 bytes");
static_assert(offsetof(NxTaskRecord, TotalSize) == 4);
static_assert(offsetof(NxTaskRecord, ReceivedSize) == 12);
static_assert(offsetof(NxTaskRecord, FileName) == 20);

}  // namespace mvgb::download

#define MVGB_NX_EXPORT extern "C" __attribute__((visibility("default")))

MVGB_NX_EXPORT int32_t Nx_Init();
/// An empty fileName lets the library choose the name (Content-Disposition, else the last path
/// segment of the final address); the record reports it.
MVGB_NX_EXPORT int32_t Nx_CreateNewTask(const char16_t* url, const char16_t* text2, const char16_t* folder,
                                        const char16_t* fileName, int32_t* taskId);
MVGB_NX_EXPORT int32_t Nx_StartTask(int32_t taskId);
MVGB_NX_EXPORT int32_t Nx_QueryTaskInfo(int32_t taskId, mvgb::download::NxTaskRecord* record);
MVGB_NX_EXPORT int32_t Nx_DeleteTask(int32_t taskId);
/// Non-zero on success. Buffer 1 receives the address `url` resolves to after redirections;
/// buffer 2 the file name (Content-Disposition, else the last path segment). Each buffer holds
/// its length + 1 units and comes back zero-terminated. Zero (both buffers empty) when either
/// text needs more units than its buffer's length: nothing is cut.
MVGB_NX_EXPORT int32_t Nx_Head(const char16_t* url, int32_t reserved1, int32_t reserved2, char16_t* finalUrl,
                               int32_t finalUrlLength, char16_t* fileName, int32_t fileNameLength);

namespace mvgb::download {
using NxInitFn = decltype(&::Nx_Init);
using NxCreateNewTaskFn = decltype(&::Nx_CreateNewTask);
using NxTaskCallFn = decltype(&::Nx_StartTask);
using NxQueryTaskInfoFn = decltype(&::Nx_QueryTaskInfo);
using NxHeadFn = decltype(&::Nx_Head);
}  // namespace mvgb::download
