#pragma once
// The main window's download manager: the running and the finished downloads as two lists,
// how downloads enter them (page request, link, seed file, restore at start), their records
// through the broker, the status-bar summary, the global speed mode and deletion.
#include <QString>
#include <vector>

#include "shell/MainFormParts.h"
#include "shell/pageapi/PageApiTarget.h"
#include "text/Json.h"

class QFileSystemWatcher;
class QListWidget;

namespace mvgb::box {

class TDownloadItem;
class TDownloadedItem;
class TDownloadItemBase;
struct TBoxUrlInfo;

class TDownloadsPart : public IDownloadsPart, public IDownloadInfoSource {
 public:
  void Attach(TMainForm& form) override;
  void DownloadFromUrl(const QString& url) override;
  void StopAllDownloads() override;
  void FirstShow() override;
  void DownloadsChanged() override;
  void DownloadedChanged() override;
  void SpeedModeChosen(int mode) override;
  void OptionsApplied() override;
  void ShutDown() override;
  text::Json DownloadInfoArray() override;

  void NewDownload(const TBoxUrlInfo& info);
  TDownloadItem* AddDownloadItem(const text::Json& record);
  TDownloadedItem* AddDownloadedItem(const text::Json& record);
  void DeleteDownload(TDownloadItem* row);
  void DeleteDownloaded(TDownloadedItem* row);
  /// The summary in the status bar; the number of working rows.
  int RefreshDownloadInfo();
  void UpdateSpeedModeDisplay();
  /// The rows in list order.
  std::vector<TDownloadItem*> DownloadRows() const;
  std::vector<TDownloadedItem*> DownloadedRows() const;
  /// The seed file of pending links, resolved against the current folder.
  static QString SeedFileName() { return QStringLiteral("Init.ini"); }

 private:
  /// The record keys of both lists' rows.
  std::vector<int64_t> RecordKeys() const;
  void RestoreLists();
  void ProcessSeedFile();
  void WireDownloadRow(TDownloadItem* row);
  void DownloadComplete(TDownloadItem* row);
  /// An installation of a finished row ended with the installer's answer: the game record, the
  /// report to the user service, the tip.
  void InstallComplete(TDownloadedItem* row, const QString& resultText);
  void AskDeleteDownload(TDownloadItem* row);
  void ShowCustomSpeedForm();
  void Post(uint32_t message);
  void RemoveRow(QListWidget* list, TDownloadItemBase* row);
  /// The engine renames a finished file into its folder: a change there has the running rows
  /// of that folder look at their tasks at once.
  void WatchFolderOf(const TDownloadItem& row);
  void FolderChanged(const QString& folder);

  TMainForm* FForm = nullptr;
  QFileSystemWatcher* FFolderWatch = nullptr;
  bool FRestoring = false;
};

}  // namespace mvgb::box
