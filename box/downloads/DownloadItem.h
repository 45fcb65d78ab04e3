#pragma once
// A row of the download list: one package download driven on the task engine and polled once
// a second. It shows name, size, speed (with the time left), percentage, progress and a state
// icon, turns the engine's failures into readable reasons, and tells the list about every step
// through its events. Besides the tick it looks at its task soon after a start and whenever the
// list tells it that its folder changed (the engine renames a finished file into it), so that a
// finished package is handed on at once rather than at the next tick.
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "downloads/DownloadItemBase.h"

namespace mvgb::box {

class TDownloadItem : public TDownloadItemBase {
  Q_OBJECT
 public:
  explicit TDownloadItem(QWidget* parent = nullptr);
  ~TDownloadItem() override;

  QTimer* Timer1 = nullptr;  // 1000 ms, off at creation
  int32_t TaskId = 0;
  int32_t Speed = 0;  // bytes received during the last tick
  int64_t PrevRecvSize = 0;
  int64_t RecvSize = 0;
  int32_t State = 10;  // the engine's task state: below 3 working, 10 stopped, 11 finished, 12 failed
  QString FilePath;    // the folder the package is saved in (ends with '/')
  QString FileName;
  int64_t CreateTime = 0;
  double Percent = 0;
  int32_t ErrorCode = 0;
  int64_t TotalSeconds = 0;

  void SetName(const QString& name) override;
  void SetFileSize(int64_t size) override;
  void RefreshView() override;
  /// Stores the folder, creating it (with its parents) when it does not exist.
  void SetSavePath(const QString& folder);

  void StartNewTask();
  bool ContinueTask();
  void StopTask();
  void DeleteTempFile();
  /// Removes the task from the engine (the row is going away).
  void DropTask();
  /// Looks at the running task now rather than at the next tick: a task that ended (finished,
  /// failed or stopped) is handled at once, exactly as the tick would handle it (the row may be
  /// gone afterwards); one that is writing out its finished file is looked at again shortly,
  /// as the engine renames the file before it reports the end.
  void CheckForEnd();
  /// Asked before a new download takes its file name: whether another row already owns that
  /// full path (set by the list; unset means none does).
  std::function<bool(const TDownloadItem* asking, const QString& fullPath)> TargetTaken;
  void SetState(int32_t state);
  void SetErrorCode(int32_t code);
  void SetButtonsEnabled(bool enabled);
  /// FilePath + FileName.
  QString FullFileName() const;
  /// The package's file name in a resolved address: everything after the last "/" of an http
  /// or https address; none for other addresses and where that names a folder ("", ".", "..").
  static std::optional<QString> PackageFileName(const QString& address);
  /// The reason shown for a failure code.
  static QString ErrorText(int32_t code);

 public slots:
  /// The start and stop buttons: stop while working, else continue from a partial file or
  /// start afresh.
  void DownloadClick();
  void Timer1Timer();

 signals:
  void OnDownloadComplete(TDownloadItem* sender);
  void OnStateChange(TDownloadItem* sender);
  void OnBeforeStart(TDownloadItem* sender);
  void OnStoped(TDownloadItem* sender);
  void OnDownloadFail(TDownloadItem* sender);

 private:
  void ShowProgress();
  /// Refuses (state 12, code 10003) a start whose remaining bytes do not fit the target's file
  /// system; true when the start may go on.
  bool FitsFreeSpace();
  void BeginPolling();
  void AddressResolved(const std::optional<QString>& resolved);
  /// `name`, or "name (n).ext" with the smallest n when another row owns the path.
  QString UnclaimedFileName(const QString& name) const;
  /// The failure reason in place of the size (or the size again).
  void ShowReason(bool show);
  QTimer* FEndCheck = nullptr;  // single shot: the next look at a task writing out its file
  bool FReasonShown = false;
  bool FButtonsEnabled = true;
  uint32_t FResolveGeneration = 0;
  bool FResolving = false;
};

}  // namespace mvgb::box
