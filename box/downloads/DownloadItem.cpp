#include "downloads/DownloadItem.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <array>
#include <optional>

#include "download/NxDownloader.h"
#include "downloads/FormatSize.h"
#include "downloads/PathShape.h"
#include "downloads/SpeedModes.h"
#include "platform/Ansi.h"
#include "platform/Drives.h"

namespace mvgb::box {
namespace {

constexpr const char* kWorkingPath =
    "M 320.030,352.559 L 279.092,312.813 L 299.559,312.813 L 299.559,273.066 L 340.497,273.066 L 340.497,312.813 "
    "L 360.968,312.813 Z";
constexpr const char* kStoppedPath = "M 0,0 L 33,0 L 33,100 L 0,100 Z M 66,0 L 100,0 L 100,100 L 66,100 Z";
constexpr const char* kFailedPath =
    "M 0,0 L 0.15,0 L 0.5,0.35 L 0.85,0 L 1,0 L 1,0.15 L 0.65,0.5 L 1,0.85 L 1,1 L 0.85,1 L 0.5,0.65 L 0.15,1 "
    "L 0,1 L 0,0.85 L 0.35,0.5 L 0,0.15 L 0,0 Z";

/// A text in the engine's form: the ANSI code page.
std::string Ansi(const QString& text) { return os::Utf8ToAnsi(text.toStdString()); }

int32_t Length(const std::string& text) { return static_cast<int32_t>(text.size()); }

/// How soon a task that is writing out its finished file is looked at again.
constexpr int kEndCheckMs = 2;

bool Ended(int32_t state) {
  return state == download::kTaskStopped || state == download::kTaskFinished || state == download::kTaskFailed;
}

void ShowPart(QWidget* part, bool show) {
  if (part) part->setVisible(show);
}

/// Resolves the address with the address library (HEAD, following redirections). Runs on a
/// worker thread: a slow server must not hold the window. No value when resolving failed.
std::optional<QString> ResolveAddress(const QString& url) {
  std::array<char16_t, 260> finalUrl{}, name{};
  const std::u16string address = url.toStdU16String();
  if (download::TNxDownloader::Head(address.c_str(), 0, 0, finalUrl.data(), 259, name.data(), 259) == 0)
    return std::nullopt;
  return QString::fromUtf16(finalUrl.data());
}

}  // namespace

TDownloadItem::TDownloadItem(QWidget* parent) : TDownloadItemBase(parent) {
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TDownloadItem::Timer1Timer);
  FEndCheck = new QTimer(this);
  FEndCheck->setSingleShot(true);
  FEndCheck->setInterval(kEndCheckMs);
  connect(FEndCheck, &QTimer::timeout, this, &TDownloadItem::CheckForEnd);
}

TDownloadItem::~TDownloadItem() { Timer1->stop(); }

QString TDownloadItem::FullFileName() const { return FilePath + FileName; }

void TDownloadItem::SetName(const QString& name) {
  TDownloadItemBase::SetName(name);
  if (auto* part = ExistingPart<QLabel>("GameName")) part->setText(name);
}

void TDownloadItem::SetFileSize(int64_t size) {
  TDownloadItemBase::SetFileSize(size);
  if (auto* part = ExistingPart<QLabel>("Size")) part->setText(FormatSize(size));
}

void TDownloadItem::SetSavePath(const QString& folder) {
  FilePath = folder;
  if (!FilePath.isEmpty() && !FilePath.endsWith('/')) FilePath += '/';
  if (!FilePath.isEmpty() && !QDir(FilePath).exists()) QDir().mkpath(FilePath);
}

void TDownloadItem::SetButtonsEnabled(bool enabled) {
  FButtonsEnabled = enabled;
  for (const char* name : {"StartBtn", "StopBtn", "DelBtn"})
    if (auto* button = ExistingPart<QWidget>(name)) button->setEnabled(enabled);
}

void TDownloadItem::SetState(int32_t state) {
  if (state != State) emit OnStateChange(this);  // the handler still sees the old state
  State = state;
  SetButtonsEnabled(true);
  auto* stop = ExistingPart<QWidget>("StopBtn");
  auto* start = ExistingPart<QWidget>("StartBtn");
  ShowPart(stop, false);
  ShowPart(start, false);
  auto* status = ExistingPart<TPathShape>("Status");
  if (state < 3) {
    if (status) status->SetPath(kWorkingPath, QColor("#FF199900"));
    ShowPart(stop, true);
  } else if (state == 10) {
    if (status) status->SetPath(kStoppedPath, QColor("#FF737373"));
    ShowPart(start, true);
  } else if (state == 12) {
    if (status) status->SetPath(kFailedPath, QColor("#FFB81B1B"));
    ShowPart(start, true);
  }
  if (state >= 3) ShowPart(ExistingPart<QLabel>("TimeLeft"), false);
}

QString TDownloadItem::ErrorText(int32_t code) {
  switch (code) {
    case 301: return QStringLiteral("服务器忙，且找不到候选资源");
    case 302: return QStringLiteral("服务器忙，且找到的候选资源都失效");
    case 304: return QStringLiteral("服务器忙，且候选资源不稳定，无法下载");
    case 801: return QStringLiteral("DNS错误，且找不到候选资源");
    case 802: return QStringLiteral("DNS错误，且找到的候选资源都失效");
    case 804: return QStringLiteral("DNS错误，且候选资源不稳定，无法下载");
    case 10003: return QStringLiteral("磁盘剩余空间不足");
    case 10004: return QStringLiteral("磁盘写入错误");
    case 10010: return QStringLiteral("该游戏已超过FAT32分区格式文件大小极限值，建议存储在NTFS格式分区");
    case 10012: return QStringLiteral("临时文件读取错误，请重新下载");
    default: return QStringLiteral("未定义错误 [%1]").arg(code);
  }
}

void TDownloadItem::SetErrorCode(int32_t code) {
  ErrorCode = code;
  ShowReason(true);
  emit OnDownloadFail(this);
}

std::optional<QString> TDownloadItem::PackageFileName(const QString& address) {
  static const QRegularExpression pattern(QStringLiteral("^https?://.*/(.*?)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(address);
  // An address ending in "/", "." or ".." names a folder, not a file: the same as no name (the
  // engine takes no task without a file name).
  if (!match.hasMatch() || match.captured(1).isEmpty() || match.captured(1) == "." || match.captured(1) == "..")
    return std::nullopt;
  return match.captured(1);
}

void TDownloadItem::DownloadClick() {
  if (!EnsureDownloadEngine()) return;
  if (State < 3) {
    StopTask();
    return;
  }
  const std::string target = Ansi(FullFileName());
  const auto* api = EngineApi();
  if (!FileName.isEmpty() && api->is_tempfile_exist(target.c_str(), Length(target)) != 0)
    ContinueTask();
  else
    StartNewTask();
}

bool TDownloadItem::FitsFreeSpace() {
  if (FileSize <= 0) return true;  // unknown: the engine checks once the server announces it
  const int64_t needed = FileSize - std::max<int64_t>(RecvSize, 0);
  const uint64_t free = os::FreeSpace(FilePath.toStdString());
  if (needed <= 0 || free == 0 || free >= static_cast<uint64_t>(needed)) return true;
  SetState(12);
  SetErrorCode(10003);
  return false;
}

void TDownloadItem::StartNewTask() {
  if (State < 3 || State == 11 || !EnsureDownloadEngine()) return;
  // The address is resolved off the window's thread; the watcher goes with the row, so a row
  // deleted meanwhile hears nothing, and a stop meanwhile drops the answer (generation). It
  // starts before the new state is shown and stored: its answer comes through this thread's
  // events, after this has returned.
  const uint32_t generation = ++FResolveGeneration;
  FResolving = true;
  auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    const std::optional<QString> resolved = watcher->result();
    watcher->deleteLater();
    if (generation != FResolveGeneration) return;
    FResolving = false;
    AddressResolved(resolved);
  });
  watcher->setFuture(QtConcurrent::run(ResolveAddress, Url));
  ShowReason(false);
  SetState(0);
  SetButtonsEnabled(false);
}

QString TDownloadItem::UnclaimedFileName(const QString& name) const {
  if (name.isEmpty() || !TargetTaken || !TargetTaken(this, FilePath + name)) return name;
  // Two packages of the same name (two games' "setup.zip"): the later one takes a numbered name
  // instead of removing or sharing the other's file.
  // A numbered name never replaces a file already there (the user's own "setup (1).zip").
  const qsizetype dot = name.lastIndexOf('.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString suffix = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1; n < 1000; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    if (candidate.toUtf8().size() > 255) break;  // no file system takes a longer name
    if (!TargetTaken(this, FilePath + candidate) && !QFileInfo::exists(FilePath + candidate)) return candidate;
  }
  return {};  // no free name: the download fails like an address without a file name
}

void TDownloadItem::AddressResolved(const std::optional<QString>& resolved) {
  if (!resolved) {
    SetState(12);
    SetErrorCode(20000);
    return;
  }
  const std::optional<QString> packageName = PackageFileName(*resolved);
  if (!packageName) {
    SetState(12);
    SetErrorCode(20001);
    return;
  }
  FileName = UnclaimedFileName(*packageName);
  if (FileName.isEmpty()) {
    SetState(12);
    SetErrorCode(20001);
    return;
  }
  if (!FitsFreeSpace()) return;
  const QString full = FullFileName();
  if (!FileName.isEmpty() && QFileInfo(full).isFile()) QFile::remove(full);
  DropTask();  // the engine keeps no stopped task of this row behind
  const auto* api = EngineApi();
  const std::string url = Ansi(Url), folder = Ansi(FilePath), name = Ansi(FileName);
  int32_t task = 0;
  ErrorCode = api->create_new_task(url.c_str(), Length(url), "", 0, "", 0, folder.c_str(), Length(folder),
                                   name.c_str(), Length(name), &task);
  if (ErrorCode == 0) {
    TaskId = task;
    ErrorCode = api->start_task(TaskId);
  }
  if (ErrorCode != 0) {
    SetState(12);
    SetErrorCode(ErrorCode);
    return;
  }
  BeginPolling();
}

bool TDownloadItem::ContinueTask() {
  if (State < 2 || State == 3 || !EnsureDownloadEngine()) return false;
  if (!FitsFreeSpace()) return false;
  DropTask();  // the engine keeps no stopped task of this row behind (its partial file stays)
  const auto* api = EngineApi();
  const std::string url = Ansi(Url), folder = Ansi(FilePath), name = Ansi(FileName);
  int32_t task = 0;
  if (api->create_continued_task(url.c_str(), Length(url), "", 0, "", 0, folder.c_str(), Length(folder),
                                 name.c_str(), Length(name), &task) != 0)
    return false;
  TaskId = task;
  if (api->start_task(TaskId) != 0) return false;
  // The reason of an earlier failure gives way to the size again.
  ShowReason(false);
  BeginPolling();
  return true;
}

void TDownloadItem::BeginPolling() {
  SetButtonsEnabled(false);
  emit OnBeforeStart(this);
  Timer1->start();
  // One look soon after the start: a short task may have ended before the list watched its
  // folder.
  FEndCheck->start();
}

void TDownloadItem::StopTask() {
  if (!EnsureDownloadEngine()) return;
  SetButtonsEnabled(false);
  if (FResolving) {
    ++FResolveGeneration;  // still resolving the address: no task yet, the answer is dropped
    FResolving = false;
    SetState(10);
  } else if (EngineApi()->stop_task(TaskId) == 0) {
    SetState(10);
  }
  emit OnStoped(this);
}

void TDownloadItem::DropTask() {
  if (TaskId == 0 || !EngineApi()) return;
  EngineApi()->delete_task(TaskId);
  TaskId = 0;
}

void TDownloadItem::DeleteTempFile() {
  if (!EnsureDownloadEngine() || FileName.isEmpty()) return;
  const std::string target = Ansi(FullFileName());
  EngineApi()->delete_tempfile(target.c_str(), Length(target));
}

void TDownloadItem::CheckForEnd() {
  if (!Timer1->isActive()) return;  // no task of this row is being followed
  const auto* api = EngineApi();
  download::DownloadTaskRecord record{};
  if (!api || api->query_task_info(TaskId, &record) != 0) return;
  if (Ended(record.State))
    Timer1Timer();  // nothing may follow: the list may destroy the row
  else if (record.State == download::kTaskCompleting)
    FEndCheck->start();
}

void TDownloadItem::Timer1Timer() {
  Speed = 0;
  const auto* api = EngineApi();
  download::DownloadTaskRecord record{};
  if (!api || api->query_task_info(TaskId, &record) != 0) return;
  SetFileSize(record.TotalSize);
  RecvSize = record.ReceivedSize;
  SetState(record.State);
  if (Ended(State)) {
    Timer1->stop();
    FEndCheck->stop();
  } else {
    ++TotalSeconds;
    if (RecvSize > PrevRecvSize && PrevRecvSize != 0) Speed = static_cast<int32_t>(RecvSize - PrevRecvSize);
    PrevRecvSize = RecvSize;
  }
  ShowProgress();
  if (State == 12) {
    int32_t code = 0;
    if (api->get_failure_detail(TaskId, &code) == 0) SetErrorCode(code);
  } else if (State == 11) {
    api->delete_task(TaskId);
    emit OnDownloadComplete(this);  // the list may destroy the row: nothing follows
  }
}

void TDownloadItem::ShowProgress() {
  if (auto* speed = ExistingPart<QLabel>("Speed")) speed->setText(FormatSize(Speed) + QStringLiteral("/s"));
  if (FileSize > 0 && RecvSize > 0) Percent = static_cast<double>(RecvSize) / static_cast<double>(FileSize) * 100.0;
  if (auto* percent = ExistingPart<QLabel>("Percent")) percent->setText(FormatPercent(Percent));
  if (auto* progress = ExistingPart<QProgressBar>("Progress")) progress->setValue(static_cast<int>(Percent));
  // The time left, shown only while it can be told.
  if (auto* left = ExistingPart<QLabel>("TimeLeft")) {
    const bool known = State < 3 && Speed > 0 && FileSize > RecvSize;
    if (known) left->setText(QStringLiteral("剩余 ") + FormatDuration((FileSize - RecvSize + Speed - 1) / Speed));
    left->setVisible(known);
  }
}

void TDownloadItem::ShowReason(bool show) {
  FReasonShown = show;
  ShowPart(ExistingPart<QLabel>("Size"), !show);
  if (auto* reason = ExistingPart<QLabel>("ErrorReason")) {
    if (show) reason->setText(ErrorText(ErrorCode));
    reason->setVisible(show);
  }
}

void TDownloadItem::RefreshView() {
  // SetState enables the buttons; a row styled while it resolves its address keeps them off.
  const bool enabled = FButtonsEnabled;
  SetState(State);
  SetButtonsEnabled(enabled);
  ShowReason(FReasonShown);
  SetName(Name);
  SetFileSize(FileSize);
  ShowProgress();
}

}  // namespace mvgb::box
