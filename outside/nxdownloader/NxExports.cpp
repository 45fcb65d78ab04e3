// The exports of libNxDownloader.so: UTF-16 texts at the boundary, the work in the same engine
// as libdownload_engine.so (an instance of its own).
#include <algorithm>
#include <cstring>
#include <string>

#include "NxHead.h"
#include "contracts/DownloadEngineApi.h"
#include "contracts/NxDownloaderApi.h"
#include "core/LibraryEngine.h"
#include "core/UrlText.h"
#include "platform/Paths.h"
#include "text/Utf.h"

using namespace mvgb::download;

namespace {

constexpr size_t kMaxTextUnits = 4096;

// A zero-terminated UTF-16 text of at most kMaxTextUnits units (null reads as empty).
bool ReadText(const char16_t* text, std::string* utf8) {
  size_t n = 0;
  if (text) {
    while (n <= kMaxTextUnits && text[n] != 0) ++n;
  }
  if (n > kMaxTextUnits) return false;
  *utf8 = mvgb::text::Utf16ToUtf8(std::u16string_view(text ? text : u"", n));
  return true;
}

// Copies up to `units` units and a terminating zero (the buffer holds units + 1).
void WriteText(const std::string& utf8, char16_t* buffer, int32_t units) {
  const std::u16string text = mvgb::text::Utf8ToUtf16(utf8);
  const size_t n = std::min(text.size(), static_cast<size_t>(units));
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
}

// Copies the whole text and a terminating zero; false (buffer left empty) when it needs more
// than `units` units: a cut address or name would lead somewhere else.
bool WriteWholeText(const std::string& utf8, char16_t* buffer, int32_t units) {
  const std::u16string text = mvgb::text::Utf8ToUtf16(utf8);
  if (text.size() > static_cast<size_t>(units)) return false;
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  return true;
}

int32_t Result(int32_t engineResult) {
  switch (engineResult) {
    case kEngineOk: return kNxOk;
    case kEngineUnknownTask: return kNxUnknownTask;
    case kEngineBadArgument: return kNxBadArgument;
    case kEngineWrongState:
    case kEngineTargetBusy: return kNxWrongState;
    default: return kNxSystemError;
  }
}

}  // namespace

int32_t Nx_Init() { return StartLibraryEngine() ? kNxOk : kNxSystemError; }

int32_t Nx_CreateNewTask(const char16_t* url, const char16_t*, const char16_t* folder, const char16_t* fileName,
                         int32_t* taskId) {
  if (!taskId) return kNxBadArgument;
  *taskId = 0;
  std::string rawUrl;
  std::string dir;
  std::string name;
  if (!ReadText(url, &rawUrl) || !ReadText(folder, &dir) || !ReadText(fileName, &name) || dir.empty())
    return kNxBadArgument;
  TTaskOptions options;
  options.Url = NormalizeUrl(rawUrl);
  options.Folder = mvgb::os::IncludeTrailingSeparator(dir);
  options.FileName = name;
  // An empty name is chosen from the server's answer; a given one must stay in its folder.
  if (options.Url.empty() || (!name.empty() && !IsPlainFileName(name))) return kNxBadArgument;
  if (!StartLibraryEngine()) return kNxSystemError;
  return Result(LibraryEngine().CreateTask(std::move(options), taskId));
}

int32_t Nx_StartTask(int32_t taskId) { return Result(LibraryEngine().StartTask(taskId)); }

int32_t Nx_QueryTaskInfo(int32_t taskId, NxTaskRecord* record) {
  if (!record) return kNxBadArgument;
  TTaskSnapshot s;
  const int32_t result = LibraryEngine().Query(taskId, &s);
  if (result != kEngineOk) return Result(result);
  std::memset(record, 0, sizeof(*record));
  record->Status = s.State == kTaskFinished ? kNxFinished
                   : s.State == kTaskFailed ? kNxFailed
                   : s.State < 3            ? kNxRunning
                                            : kNxCreated;
  record->TotalSize = s.Total;
  record->ReceivedSize = s.Received;
  WriteText(s.FileName, record->FileName, kNxNameUnits - 1);
  return kNxOk;
}

int32_t Nx_DeleteTask(int32_t taskId) {
  // No export continues a task of this library, so an unfinished one leaves nothing behind.
  return Result(LibraryEngine().DeleteTask(taskId, true));
}

int32_t Nx_Head(const char16_t* url, int32_t, int32_t, char16_t* finalUrl, int32_t finalUrlLength,
                char16_t* fileName, int32_t fileNameLength) {
  if (!finalUrl || !fileName || finalUrlLength < 0 || fileNameLength < 0) return 0;
  finalUrl[0] = 0;
  fileName[0] = 0;
  std::string address;
  if (!ReadText(url, &address) || !StartLibraryEngine()) return 0;
  THeadResult head;
  if (!ResolveAddress(address, &head)) return 0;
  if (!WriteWholeText(head.FinalUrl, finalUrl, finalUrlLength) ||
      !WriteWholeText(head.FileName, fileName, fileNameLength)) {
    finalUrl[0] = 0;
    fileName[0] = 0;
    return 0;
  }
  return 1;
}
