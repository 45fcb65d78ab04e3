#pragma once
// TNxDownloader: the binding of libNxDownloader.so. Its class operations pass straight through
// to the library's exports. The box binds the library when it starts; the updater binds it
// from the program folder named in its environment.
#include <cstdint>
#include <string>

#include "contracts/NxDownloaderApi.h"

namespace mvgb::download {

class TNxDownloader {
 public:
  /// Loads libNxDownloader.so from `programDir` (with or without a trailing '/') and resolves
  /// every export. False when the file is missing or an export is absent; a later call tries
  /// again. True at once when already bound.
  static bool Bind(const std::string& programDir);
  static bool Bound();

  // Without a bound library these answer kNxSystemError (Head: 0).
  static int32_t Init();
  static int32_t CreateNewTask(const char16_t* url, const char16_t* text2, const char16_t* folder,
                               const char16_t* fileName, int32_t* taskId);
  static int32_t StartTask(int32_t taskId);
  static int32_t QueryTaskInfo(int32_t taskId, NxTaskRecord* record);
  static int32_t DeleteTask(int32_t taskId);
  static int32_t Head(const char16_t* url, int32_t reserved1, int32_t reserved2, char16_t* finalUrl,
                      int32_t finalUrlLength, char16_t* fileName, int32_t fileNameLength);
};

}  // namespace mvgb::download
