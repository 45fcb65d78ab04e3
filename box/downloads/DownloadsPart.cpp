/*
 * Keeps the main window's two download lists, running and finished, in step with the broker's
 * "Download" and "Downloaded" tables. Rows enter from those tables when Attach restores them, from
 * links passed one at a time or read from the seed file, and from a completed running row, which
 * moves to the finished list. Each row's signals are wired here to store its record, watch its
 * folder, report failures and ask before deletion. Count changes are posted to the form, and the
 * refresh timer runs only while some row is working. Attach must come first, since every other
 * method reaches the widgets through the stored form.
 */
#include "downloads/DownloadsPart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "accounts/MvUser.h"
#include "broker/BrokerClient.h"
#include "downloads/CustomSpeedForm.h"
#include "downloads/DownloadItem.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadedItem.h"
#include "downloads/FormatSize.h"
#include "downloads/InstallComplete.h"
#include "downloads/ItemStyles.h"
#include "downloads/SpeedModes.h"
#include "links/BoxUrlProtocal.h"
#include "options/ConfigClient.h"
#include "platform/Debug.h"
#include "platform/Process.h"
#include "shell/BoxMessages.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxForm.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"

namespace mvgb::box {
namespace {

constexpr int kDownloadRowHeight = 56;
constexpr int kDownloadedRowHeight = 57;

// Collects the row widgets of a list in list order; the qobject_cast skips items whose widget is
// missing or of another type.
template <class Row>
std::vector<Row*> Rows(const QListWidget* list) {
  std::vector<Row*> rows;
  rows.reserve(static_cast<size_t>(list->count()));
  for (int i = 0; i < list->count(); ++i)
    if (auto* row = qobject_cast<Row*>(list->itemWidget(list->item(i)))) rows.push_back(row);
  return rows;
}

// Width 0 in the size hint leaves the width to the list, so only the height is fixed. Flags
// without ItemIsSelectable keep the item from being selected, and the item is created owned by the
// list.
void AppendRow(QListWidget* list, QWidget* row, int height) {
  auto* item = new QListWidgetItem(list);
  item->setSizeHint(QSize(0, height));
  item->setFlags(Qt::ItemIsEnabled);
  list->setItemWidget(item, row);
}

bool SameRow(const TDownloadItemBase* row, const TBoxUrlInfo& info) {
  return info.Id != 0 ? row->Id == info.Id : row->Url.compare(info.Url, Qt::CaseInsensitive) == 0;
}

}  // namespace

void TDownloadsPart::Attach(TMainForm& form) {
  // Every other method reads the widgets through FForm, so this must be set before any of them
  // runs.
  FForm = &form;
  TMvUser::Bind(ProgramDir());
  for (QListWidget* list : {form.DownloadListBox, form.DownloadedListBox}) {
    list->setStyleSheet(RowStyleSheet());
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);  // the rows' own buttons take the keyboard
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  }
  form.DownloadedListBox->setProperty("style", QStringLiteral("DownloadedListBoxStyle1"));
  // The watcher is parented to the form, so the form deletes it.
  FFolderWatch = new QFileSystemWatcher(&form);
  QObject::connect(FFolderWatch, &QFileSystemWatcher::directoryChanged, &form,
                   [this](const QString& folder) { FolderChanged(folder); });
  // The refresh timer stops itself on the first tick that finds no working row; OnBeforeStart
  // starts it again.
  QObject::connect(form.TimerRefreshDownloadInfo, &QTimer::timeout, &form, [this] {
    if (RefreshDownloadInfo() == 0) FForm->TimerRefreshDownloadInfo->stop();
  });
  QObject::connect(form.BtnOpenDLPath, &QPushButton::clicked, &form, [] {
    // An empty games path skips the mkpath but is still handed to the shell.
    const QString games = ReadConfigText(&IMvConfig::GetGamesPath);
    if (!games.isEmpty()) QDir().mkpath(games);
    os::ShellOpen(games.toStdString());
  });
  UpdateSpeedModeDisplay();
  RestoreLists();
}

void TDownloadsPart::RestoreLists() {
  // One count refresh per list for the whole restore, not one per row.
  FRestoring = true;
  // The guard clears FRestoring even if a query or a row load throws, so later adds still post
  // their own count messages.
  struct TRestoreEnd {
    bool& flag;
    ~TRestoreEnd() { flag = false; }
  } restoreEnd{FRestoring};
  // Records that are not JSON objects are skipped; the others become rows in table order.
  const text::Json downloads = broker::QueryTable("Download");
  for (const text::Json& record : downloads)
    if (record.is_object()) AddDownloadItem(record);
  const text::Json finished = broker::QueryTable("Downloaded");
  for (const text::Json& record : finished)
    if (record.is_object()) AddDownloadedItem(record);
  FRestoring = false;
  // Both counts are posted once, now that all rows are in place.
  Post(WM_DOWNLOADS_CHANGED);
  Post(WM_DOWNLOADED_CHANGED);
}

void TDownloadsPart::FirstShow() {
  // Seed links become downloads before the first summary, so that summary already counts them.
  ProcessSeedFile();
  RefreshDownloadInfo();
}

void TDownloadsPart::ProcessSeedFile() {
  // The seed path is relative to the process's current directory. Every link goes through
  // DownloadFromUrl, so a link that is already listed is not added twice. The file is removed
  // afterwards, so its links are processed only once.
  const QString seed = QDir::current().filePath(SeedFileName());
  if (!QFileInfo::exists(seed)) return;
  for (const QString& link : ReadSeedLinks(seed)) DownloadFromUrl(link);
  QFile::remove(seed);
}

void TDownloadsPart::Post(uint32_t message) { FForm->PostMessageToSelf(message); }

std::vector<TDownloadItem*> TDownloadsPart::DownloadRows() const {
  return Rows<TDownloadItem>(FForm->DownloadListBox);
}

std::vector<TDownloadedItem*> TDownloadsPart::DownloadedRows() const {
  return Rows<TDownloadedItem>(FForm->DownloadedListBox);
}

// Keys from both lists, so NewRecordKey can be given every key a row already uses.
std::vector<int64_t> TDownloadsPart::RecordKeys() const {
  std::vector<int64_t> keys;
  for (const TDownloadItem* row : DownloadRows()) keys.push_back(row->RecordId);
  for (const TDownloadedItem* row : DownloadedRows()) keys.push_back(row->RecordId);
  return keys;
}

void TDownloadsPart::DownloadFromUrl(const QString& url) {
  os::OutputDebugString(url.toStdString());
  TBoxUrlInfo info;
  // A link that does not parse is dropped without any message.
  if (!TBoxUrlProtocal::Parse(url, info)) return;
  os::OutputDebugString(QStringLiteral("%1|%2|%3").arg(info.Id).arg(info.Name, info.Url).toStdString());
  // Only the first match in each list counts.
  TDownloadItem* running = nullptr;
  for (TDownloadItem* row : DownloadRows())
    if (SameRow(row, info)) {
      running = row;
      break;
    }
  TDownloadedItem* finished = nullptr;
  for (TDownloadedItem* row : DownloadedRows())
    if (SameRow(row, info)) {
      finished = row;
      break;
    }
  // Four outcomes: with no match a new download starts; a finished match is deleted, record and
  // file, and downloaded again unless it is being installed; a running match in state 10 or 12
  // continues its task; a running match in any other state is left alone. A finished match wins
  // when both lists hold one.
  if (!running && !finished) {
    NewDownload(info);
  } else if (finished) {
    if (finished->Installing()) return;  // its package is being unpacked: asked again later
    DeleteDownloaded(finished);
    NewDownload(info);
  } else if (running->State == 10 || running->State == 12) {
    running->ContinueTask();
  }
}

// The record is stored before its row exists. A link without an id gets a key from RecordKeys; the
// file name and sizes start empty or zero.
void TDownloadsPart::NewDownload(const TBoxUrlInfo& info) {
  text::Json record = text::Json::object();
  record["type"] = "Download";
  record["id"] = info.Id != 0 ? int64_t{info.Id} : NewRecordKey(RecordKeys());
  record["name"] = info.Name.toStdString();
  record["url"] = info.Url.toStdString();
  record["filePath"] = ReadConfigText(&IMvConfig::GetDownloadsPath).toStdString();
  record["fileName"] = "";
  record["recvSize"] = 0;
  record["fileSize"] = 0;
  record["createTime"] = LocalClockSeconds();
  record["totalSeconds"] = 0;
  broker::UpdateItem(record);
  if (TDownloadItem* row = AddDownloadItem(record)) row->StartNewTask();
}

// The style callback may run more than once on a row. The style function returns early once the
// widgets exist, and Qt::UniqueConnection keeps each click tied once. The row is loaded from the
// record before it enters the list, and the count message is held back while restoring.
TDownloadItem* TDownloadsPart::AddDownloadItem(const text::Json& record) {
  auto* row = new TDownloadItem;
  WireDownloadRow(row);
  row->SetStyle([](TDownloadItemBase& base) {
    auto& item = static_cast<TDownloadItem&>(base);
    ApplyDownloadItemStyle(item);
    if (auto* name = item.Part<TClickLabel>("GameName"))
      QObject::connect(name, &TClickLabel::clicked, &item, &TDownloadItemBase::TitleClick, Qt::UniqueConnection);
    for (const char* button : {"StartBtn", "StopBtn"})
      if (auto* b = item.Part<QPushButton>(button))
        QObject::connect(b, &QPushButton::clicked, &item, &TDownloadItem::DownloadClick, Qt::UniqueConnection);
    if (auto* del = item.Part<QPushButton>("DelBtn"))
      QObject::connect(del, &QPushButton::clicked, &item, &TDownloadItemBase::DeleteClick, Qt::UniqueConnection);
    item.RefreshView();
  });
  LoadDownloadItem(*row, record);
  AppendRow(FForm->DownloadListBox, row, kDownloadRowHeight);
  if (!FRestoring) Post(WM_DOWNLOADS_CHANGED);
  return row;
}

void TDownloadsPart::WireDownloadRow(TDownloadItem* row) {
  // Tells a row whether its target path is already taken: by another running row that already has
  // a file name, or by any finished row. The asking row is excluded, so it never blocks itself.
  row->TargetTaken = [this](const TDownloadItem* asking, const QString& path) {
    for (const TDownloadItem* other : DownloadRows())
      if (other != asking && !other->FileName.isEmpty() && other->FullFileName() == path) return true;
    for (const TDownloadedItem* other : DownloadedRows())
      if (other->FullFileName == path) return true;
    return false;
  };
  // Stored once the task runs as well: the file name is known from then on, and a box that is
  // killed before the next change of state still continues the download.
  QObject::connect(row, &TDownloadItem::OnBeforeStart, FForm, [this](TDownloadItem* sender) {
    broker::UpdateItem(DownloadRecord(*sender));
    WatchFolderOf(*sender);
    if (!FForm->TimerRefreshDownloadInfo->isActive()) FForm->TimerRefreshDownloadInfo->start();
  });
  // A stopped row may have been the last working one. Stopping the timer here spares the next
  // tick.
  QObject::connect(row, &TDownloadItem::OnStoped, FForm, [this] {
    if (RefreshDownloadInfo() == 0) FForm->TimerRefreshDownloadInfo->stop();
  });
  // Stored on every change of state, so that sizes and names resolved so far survive a crash.
  QObject::connect(row, &TDownloadItem::OnStateChange, FForm,
                   [](TDownloadItem* sender) { broker::UpdateItem(DownloadRecord(*sender)); });
  QObject::connect(row, &TDownloadItemBase::OnDeleteClick, FForm, [this](TDownloadItemBase* sender) {
    AskDeleteDownload(static_cast<TDownloadItem*>(sender));
  });
  // Failures go to the user service with the link id and the row's error code.
  QObject::connect(row, &TDownloadItem::OnDownloadFail, FForm,
                   [](TDownloadItem* sender) { TMvUser::R_DownloadFail(sender->Id, sender->ErrorCode); });
  QObject::connect(row, &TDownloadItem::OnDownloadComplete, FForm,
                   [this](TDownloadItem* sender) { DownloadComplete(sender); });
}

void TDownloadsPart::AskDeleteDownload(TDownloadItem* row) {
  // The message box runs its own event loop, so the row may be removed meanwhile; the QPointer is
  // null then. Without the confirm option the row is deleted at once.
  QPointer<TDownloadItem> guard(row);
  if (ReadConfigBool(&IMvConfig::GetDeleteConfirm) &&
      ShowMessageBox(FForm, QStringLiteral("删除下载"), QStringLiteral("确定要删除 %1 吗？").arg(row->Name), mbYesNo) !=
          mrYes)
    return;
  if (guard) DeleteDownload(guard);  // the row may have completed while the question was open
}

void TDownloadsPart::DownloadComplete(TDownloadItem* row) {
  // The finished record and the key are taken before RemoveRow disconnects the row and schedules
  // its deletion. The running record is deleted before the finished one is stored and its row
  // added, so the entry moves from one table to the other. Auto-install then starts on the new
  // row.
  const text::Json finished = DownloadedRecord(*row);
  const int64_t key = row->RecordId;
  RemoveRow(FForm->DownloadListBox, row);
  Post(WM_DOWNLOADS_CHANGED);
  broker::DeleteItem("Download", key);
  broker::UpdateItem(finished);
  TDownloadedItem* added = AddDownloadedItem(finished);
  if (added && ReadConfigBool(&IMvConfig::GetAutoInstall)) added->Install();
}

void TDownloadsPart::InstallComplete(TDownloadedItem* row, const QString& resultText) {
  // Only the file's name, without its folder, goes into the reports.
  const QString fileName = QFileInfo(row->FullFileName).fileName();
  const std::optional<text::Json> result = text::ParseJson(resultText.toStdString());
  // An answer that does not parse counts as a failed installation.
  if (!result || !InstallSucceeded(*result)) {
    TMvUser::R_InstallFail(row->Id, fileName, row->FileSize);
    return;
  }
  // A record that cannot be built or stored is not reported as such: the game is installed.
  std::optional<text::Json> record = GameRecordOf(*result, LocalClockSeconds());
  if (record) SaveProgramIcon(*record, IconDir());  // without one the description's icon stands
  // DbChanged follows only a record the broker stored.
  if (record && broker::UpdateItem(*record)) broker::DbChanged();
  TMvUser::R_InstallSuccess(row->Id, fileName, row->FileSize, row->TotalSeconds);
  // The tip shows the record as compact ASCII JSON and appears only when a record was built.
  if (record && ReadConfigBool(&IMvConfig::GetInstalledTip))
    FForm->ShowTip(QString::fromStdString(text::WriteCompactAscii(*record)));
}

// The task is stopped and dropped before its temporary file is deleted. The record is deleted
// before the row is removed, so a later restore no longer brings it back.
void TDownloadsPart::DeleteDownload(TDownloadItem* row) {
  row->StopTask();
  row->DropTask();
  row->DeleteTempFile();
  broker::DeleteItem("Download", row->RecordId);
  RemoveRow(FForm->DownloadListBox, row);
  Post(WM_DOWNLOADS_CHANGED);
}

// Built like AddDownloadItem but without the task wiring. Delete and install-complete are the only
// row signals handled here.
TDownloadedItem* TDownloadsPart::AddDownloadedItem(const text::Json& record) {
  auto* row = new TDownloadedItem;
  row->SetStyle([](TDownloadItemBase& base) {
    auto& item = static_cast<TDownloadedItem&>(base);
    ApplyDownloadedItemStyle(item);
    if (auto* icon = item.Part<TClickLabel>("IconImg"))
      QObject::connect(icon, &TClickLabel::clicked, &item, &TDownloadedItem::IconClick, Qt::UniqueConnection);
    if (auto* name = item.Part<TClickLabel>("GameName"))
      QObject::connect(name, &TClickLabel::clicked, &item, &TDownloadItemBase::TitleClick, Qt::UniqueConnection);
    if (auto* install = item.Part<QPushButton>("InstBtn"))
      QObject::connect(install, &QPushButton::clicked, &item, &TDownloadedItem::InstallClick, Qt::UniqueConnection);
    if (auto* del = item.Part<QPushButton>("DelBtn"))
      QObject::connect(del, &QPushButton::clicked, &item, &TDownloadItemBase::DeleteClick, Qt::UniqueConnection);
    item.RefreshView();
  });
  QObject::connect(row, &TDownloadItemBase::OnDeleteClick, FForm, [this](TDownloadItemBase* sender) {
    DeleteDownloaded(static_cast<TDownloadedItem*>(sender));
  });
  QObject::connect(row, &TDownloadedItem::OnInstallComplete, FForm,
                   [this](TDownloadedItem* sender, const QString& result) { InstallComplete(sender, result); });
  LoadDownloadedItem(*row, record);
  AppendRow(FForm->DownloadedListBox, row, kDownloadedRowHeight);
  if (!FRestoring) Post(WM_DOWNLOADED_CHANGED);
  return row;
}

void TDownloadsPart::DeleteDownloaded(TDownloadedItem* row) {
  if (row->Installing()) return;  // the installer still reads the package
  // The record goes first, then the file and the row.
  broker::DeleteItem("Downloaded", row->RecordId);
  // Only a plain file goes: a record never takes a folder with it.
  if (!row->FullFileName.isEmpty() && QFileInfo(row->FullFileName).isFile()) QFile::remove(row->FullFileName);
  RemoveRow(FForm->DownloadedListBox, row);
  Post(WM_DOWNLOADED_CHANGED);
}

void TDownloadsPart::RemoveRow(QListWidget* list, TDownloadItemBase* row) {
  // Looks for the list item that holds the row; a row not in the list is left untouched.
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemWidget(list->item(i)) != row) continue;
    // Only running rows have Timer1. Stopping it keeps the tick from firing on a row that is about
    // to go.
    if (auto* item = qobject_cast<TDownloadItem*>(row)) item->Timer1->stop();
    row->hide();
    // Drops every connection from the row, so the handlers wired in WireDownloadRow and
    // AddDownloadedItem no longer fire.
    row->disconnect();
    // Later: the row may be the sender of the event being handled.
    row->deleteLater();
    // The list item is taken out and deleted at once; only the widget waits.
    delete list->takeItem(i);
    return;
  }
}

void TDownloadsPart::WatchFolderOf(const TDownloadItem& row) {
  // Paths are cleaned so "a/b/" and "a/b" count as one folder, both here and in FolderChanged.
  const QString folder = QDir::cleanPath(row.FilePath);
  if (!FFolderWatch || row.FilePath.isEmpty() || FFolderWatch->directories().contains(folder)) return;
  // Without the watch (no such folder, no watches left) the rows still follow their tasks on
  // their ticks.
  FFolderWatch->addPath(folder);
}

// The watcher reports the cleaned path it was given, so rows are compared by their cleaned
// FilePath.
void TDownloadsPart::FolderChanged(const QString& folder) {
  for (TDownloadItem* row : DownloadRows())
    if (QDir::cleanPath(row->FilePath) == folder) row->CheckForEnd();
}

void TDownloadsPart::StopAllDownloads() {
  for (TDownloadItem* row : DownloadRows()) row->StopTask();
}

int TDownloadsPart::RefreshDownloadInfo() {
  const std::vector<TDownloadItem*> rows = DownloadRows();
  int working = 0;
  int64_t speed = 0;
  // States 0 to 2 count as working and add their speed. Rows in states 1 and 2 at 300 and 200
  // bytes/s plus one in state 10 give working 2 and speed 500, shown as "500 B/s".
  for (const TDownloadItem* row : rows)
    if (row->State <= 2) {
      ++working;
      speed += row->Speed;
    }
  QString text;
  // Three texts: no rows; rows but none working, which counts all rows; or the working count with
  // the summed speed.
  if (rows.empty())
    text = QStringLiteral("当前没有下载任务");
  else if (working == 0)
    text = QStringLiteral("%1 个下载任务暂停中").arg(rows.size());
  else
    text = QStringLiteral("%1 款游戏正在下载，全局速度 %2/s").arg(working).arg(FormatSize(speed));
  FForm->TxtDownloadInfo->setText(text);
  // The count drives the refresh timer: zero stops it.
  return working;
}

void TDownloadsPart::DownloadsChanged() {
  const int count = FForm->DownloadListBox->count();
  // The caption shows the row count only when it is above zero.
  FForm->Text1->setText(count > 0 ? QStringLiteral("正在下载(%1)").arg(count) : QStringLiteral("正在下载"));
  RefreshDownloadInfo();
}

void TDownloadsPart::DownloadedChanged() {
  const int count = FForm->DownloadedListBox->count();
  FForm->Text2->setText(count > 0 ? QStringLiteral("下载完成(%1)").arg(count) : QStringLiteral("下载完成"));
  RefreshDownloadInfo();
}

void TDownloadsPart::UpdateSpeedModeDisplay() {
  // Nothing changes when the config module is not bound or the stored mode is not in the
  // speed-mode table.
  if (!ConfigModuleBound()) return;
  const TSpeedMode* mode = FindSpeedMode(ConfigSpeedSettings().GetSpeedLimitMode());
  if (!mode) return;
  FForm->TextSpeed->setText(QString::fromUtf8(mode->Text));
  QPixmap picture;
  TResource::LoadPicture(picture, QString::fromLatin1(mode->Picture));
  FForm->ImageSpeed->setPixmap(picture);
}

void TDownloadsPart::SpeedModeChosen(int mode) {
  // Mode 0 is the custom mode, set through its own form. Any other mode not in the table is
  // ignored. A known mode is stored in the config, applied and then shown.
  if (mode == 0) {
    ShowCustomSpeedForm();
    return;
  }
  if (!FindSpeedMode(mode)) return;
  GetConfig()->SetSpeedLimitMode(mode);
  ApplyStoredSpeedMode(mode);
  UpdateSpeedModeDisplay();
}

void TDownloadsPart::ShowCustomSpeedForm() {
  TCustomSpeedForm form(FForm);
  // Centred on the main window (half the size difference, rounded toward zero).
  const QRect main = FForm->geometry();
  // A main window of 800×600 at (100, 50) with a 300×200 form puts the form at (350, 250).
  form.move(main.left() + (main.width() - form.width()) / 2, main.top() + (main.height() - form.height()) / 2);
  // Only an accepted form applies the custom mode; cancelling keeps the current one.
  if (form.exec() != QDialog::Accepted) return;
  ApplyStoredSpeedMode(0);
  UpdateSpeedModeDisplay();
}

void TDownloadsPart::OptionsApplied() {
  // Options may have changed the stored mode, so it is read again, applied and shown.
  ApplyStoredSpeedMode(ConfigSpeedSettings().GetSpeedLimitMode());
  UpdateSpeedModeDisplay();
}

void TDownloadsPart::ShutDown() { ShutDownDownloadEngine(); }

// Running rows report their live fields; finished rows report only their id, with state 11.
text::Json TDownloadsPart::DownloadInfoArray() {
  text::Json rows = text::Json::array();
  for (const TDownloadItem* row : DownloadRows())
    rows.push_back({{"id", row->Id},
                    {"state", row->State},
                    {"fileSize", row->FileSize},
                    {"recvSize", row->RecvSize},
                    {"percent", row->Percent},
                    {"speed", row->Speed}});
  for (const TDownloadedItem* row : DownloadedRows()) rows.push_back({{"id", row->Id}, {"state", 11}});
  return rows;
}

}  // namespace mvgb::box
