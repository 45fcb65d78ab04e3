// The exports of libdownload_engine.so: argument checks and ANSI texts at the boundary, the
// work in TTransferEngine.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "contracts/DownloadEngineApi.h"
#include "core/LibraryEngine.h"
#include "core/UrlText.h"
#include "deploy/DeploySettings.h"
#include "platform/Ansi.h"
#include "platform/Paths.h"

using namespace mvgb::download;

namespace {

// The longest folder or path accepted, in bytes, and also the most that the folder and the file
// name may add up to.
constexpr int32_t kMaxPathBytes = 4096;

// An ANSI text with its byte length; false for a negative length, a missing pointer or a NUL
// inside the text.
bool ReadText(const char* text, int32_t length, std::string* utf8) {
  // Length 0 with a null pointer reads as an empty text; any positive length needs the pointer.
  if (length < 0 || (length > 0 && !text)) return false;
  const std::string_view ansi(text ? text : "", static_cast<size_t>(length));
  if (ansi.find('\0') != std::string_view::npos) return false;
  *utf8 = mvgb::os::AnsiToUtf8(ansi);
  return true;
}

// Unlike ReadText, this refuses an empty text and one longer than kMaxPathBytes.
bool ReadPath(const char* text, int32_t length, std::string* path) {
  return length > 0 && length <= kMaxPathBytes && ReadText(text, length, path);
}

int32_t CreateTask(bool continued, const char* url, int32_t urlLength, const char* folder, int32_t folderLength,
                   const char* fileName, int32_t fileNameLength, int32_t* taskId) {
  // taskId is checked first and then cleared, so every later failure returns with 0 in it.
  if (!taskId) return kEngineBadArgument;
  *taskId = 0;
  if (!LibraryEngine().Running()) return kEngineNotInitialised;
  std::string rawUrl;
  std::string dir;
  std::string name;
  // The URL must be non-empty and at most kMaxUrlLength bytes, and the folder must be a non-empty
  // path; the file name is only read here, and its form is checked below.
  if (urlLength <= 0 || urlLength > static_cast<int32_t>(kMaxUrlLength) || !ReadText(url, urlLength, &rawUrl) ||
      !ReadPath(folder, folderLength, &dir) || !ReadText(fileName, fileNameLength, &name))
    return kEngineBadArgument;
  TTaskOptions options;
  // A URL that NormalizeUrl turns into an empty text is refused below.
  options.Url = NormalizeUrl(rawUrl);
  options.Folder = mvgb::os::IncludeTrailingSeparator(dir);
  options.FileName = name;
  options.Continue = continued;
  // The name is a plain file name: it may not lead the file out of its folder.
  if (options.Url.empty() || !IsPlainFileName(name) ||
      options.Folder.size() + name.size() > static_cast<size_t>(kMaxPathBytes))
    return kEngineBadArgument;
  return LibraryEngine().CreateTask(std::move(options), taskId);
}

std::string FolderOfThisLibrary() {
  // Any address inside this library serves; LibraryEngine's is used to find the folder that holds
  // the deploy settings.
  return mvgb::os::ModuleDirOf(reinterpret_cast<const void*>(&LibraryEngine));
}

}  // namespace

int32_t init(int32_t) {
  // The argument is ignored. The code page must be set before any text is converted between ANSI
  // and UTF-8, so it comes before the engine starts.
  const auto settings = mvgb::deploy::LoadDeploySettings(FolderOfThisLibrary());
  mvgb::os::SetAnsiCodePage(settings.ansiCodePage);
  return StartLibraryEngine() ? kEngineOk : kEngineSystemError;
}

void uninit() { LibraryEngine().Shutdown(); }

// The two unnamed text pairs are accepted and ignored; only the URL, the folder and the file name
// shape the task.
int32_t create_new_task(const char* url, int32_t urlLength, const char*, int32_t, const char*, int32_t,
                        const char* folder, int32_t folderLength, const char* fileName, int32_t fileNameLength,
                        int32_t* taskId) {
  return CreateTask(false, url, urlLength, folder, folderLength, fileName, fileNameLength, taskId);
}

int32_t create_continued_task(const char* url, int32_t urlLength, const char*, int32_t, const char*, int32_t,
                              const char* folder, int32_t folderLength, const char* fileName,
                              int32_t fileNameLength, int32_t* taskId) {
  return CreateTask(true, url, urlLength, folder, folderLength, fileName, fileNameLength, taskId);
}

// These pass the task id straight to the engine, which gives the result code.
int32_t start_task(int32_t taskId) { return LibraryEngine().StartTask(taskId); }
int32_t stop_task(int32_t taskId) { return LibraryEngine().StopTask(taskId); }
int32_t delete_task(int32_t taskId) { return LibraryEngine().DeleteTask(taskId); }

int32_t query_task_info(int32_t taskId, DownloadTaskRecord* record) {
  if (!record) return kEngineBadArgument;
  TTaskSnapshot s;
  const int32_t result = LibraryEngine().Query(taskId, &s);
  if (result != kEngineOk) return result;
  // Zeroing first keeps TargetPath NUL-terminated, because the copy below stops one byte short of
  // the array's end; a longer path is cut there.
  std::memset(record, 0, sizeof(*record));
  record->State = s.State;
  // A failure code is reported only in the failed state; otherwise it is 0.
  record->FailureCode = s.State == kTaskFailed ? s.Failure : 0;
  record->Connections = s.Connections;
  record->TaskId = taskId;
  record->Speed = s.Speed;
  record->Flags = s.LengthUnannounced ? kTaskLengthUnannounced : 0;
  record->TotalSize = s.Total;
  record->ResumedFrom = s.ResumedFrom;
  record->ReceivedSize = s.Received;
  const std::string path = mvgb::os::Utf8ToAnsi(s.TargetPath);
  std::memcpy(record->TargetPath, path.data(), std::min(path.size(), sizeof(record->TargetPath) - 1));
  return kEngineOk;
}

int32_t get_failure_detail(int32_t taskId, int32_t* code) {
  if (!code) return kEngineBadArgument;
  TTaskSnapshot s;
  const int32_t result = LibraryEngine().Query(taskId, &s);
  if (result != kEngineOk) return result;
  // A task that has not failed, or failed without a code, gives kEngineWrongState and leaves *code
  // untouched.
  if (s.State != kTaskFailed || s.Failure == 0) return kEngineWrongState;
  *code = s.Failure;
  return kEngineOk;
}

int32_t is_tempfile_exist(const char* targetPath, int32_t targetPathLength) {
  std::string path;
  // An unreadable path counts as no partial file rather than as an error, because this export
  // answers only 1 or 0.
  if (!ReadPath(targetPath, targetPathLength, &path)) return 0;
  return LibraryEngine().PartialExists(path) ? 1 : 0;
}

int32_t delete_tempfile(const char* targetPath, int32_t targetPathLength) {
  std::string path;
  if (!ReadPath(targetPath, targetPathLength, &path)) return kEngineBadArgument;
  return LibraryEngine().DeletePartial(path);
}

int32_t set_speed_limit_mode(int32_t mode) {
  // Only the three known modes are stored; any other value changes nothing.
  if (mode != kSpeedCustom && mode != kSpeedUnlimited && mode != kSpeedSmart) return kEngineBadArgument;
  LibraryEngine().Speed().SetMode(mode);
  return kEngineOk;
}

int32_t set_speed_limit(int32_t downloadKBps) {
  // SetLimitKBps decides which values it accepts; a refused value is reported as a bad argument.
  return LibraryEngine().Speed().SetLimitKBps(downloadKBps) ? kEngineOk : kEngineBadArgument;
}

int32_t set_upload_speed_limit(int32_t uploadKBps, int32_t) {
  // Nothing is uploaded; the value is kept as the caller's setting.
  LibraryEngine().Speed().SetUploadLimitKBps(uploadKBps);
  return kEngineOk;
}

int32_t cancel_speed_limit() {
  LibraryEngine().Speed().Cancel();
  return kEngineOk;
}
