/*
 * Drives the updater window. The constructor builds fixed-position widgets and calls FormCreate,
 * which fills in the versions and release notes, records the offer and, when forced, broadcasts
 * the exit message. Button1Click makes or reuses a private download folder, creates and starts a
 * download-engine task and starts the one-second timer. Timer1Timer polls the task and moves the
 * progress bar; on an end state it deletes the task and either verifies and starts the saved
 * program or reports failure. FTaskId and FDownloadFolder carry state across these steps.
 */
#include "MainForm.h"

#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <unistd.h>

#include "DownloadCheck.h"
#include "UpdateCommand.h"
#include "download/NxDownloader.h"
#include "platform/WindowMessages.h"

namespace mvgb::update {

namespace {

constexpr const char* kTitle = "米沃游戏盒升级程序";
constexpr const char* kExitMessageName = "MvGameBox.Exit";

std::u16string Utf16(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

// FileName is a fixed array of kNxNameUnits UTF-16 units; the length stops at the first zero, or
// at the array's end when there is none.
std::string SavedName(const download::NxTaskRecord& record) {
  size_t length = 0;
  while (length < download::kNxNameUnits && record.FileName[length] != 0) ++length;
  return QString::fromUtf16(record.FileName, static_cast<qsizetype>(length)).toStdString();
}

}  // namespace

TMainForm::TMainForm(const TUpdateInfo& server, const TInstalledVersion& installed, std::string publicKey,
                     std::string tempDir, QWidget* parent)
    : QWidget(parent), FServer(server), FInstalled(installed), FPublicKey(std::move(publicKey)),
      FTempDir(std::move(tempDir)) {
  setObjectName("TMainForm");
  setWindowTitle(QString::fromUtf8(kTitle));
  // Single fixed border with system menu and minimise box: no maximising, no resizing.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(438, 346);
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);

  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->move(15, 15);
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Label2->move(15, 33);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(15, 51, 409, 230);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(15, 291, 409, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Button1 = new QPushButton(QStringLiteral("升级"), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(349, 314, 75, 25);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);

  ShowError = [this](const QString& text, const QString& title) { QMessageBox::critical(this, title, text); };
  // FormCreate runs last because it writes into the labels and memo made above.
  FormCreate();
}

void TMainForm::FormCreate() {
  // The download engine is initialised here, before Button1Click can create any task.
  download::TNxDownloader::Init();
  Label1->setText(QStringLiteral("当前版本：%1").arg(QString::fromStdString(FInstalled.Version)));
  Label2->setText(QStringLiteral("最新版本：%1").arg(QString::fromStdString(FServer.Version)));
  Label1->adjustSize();
  Label2->adjustSize();
  Memo1->setPlainText(QString::fromStdString(FServer.Desc));
  // Offered once: the next check finds this release no longer newer than the last offer.
  RecordOffer(FServer.VersionNum);
  // A forced update tells a running box to stop its downloads and end.
  if (FServer.ForceUp) os::BroadcastMessage(os::RegisterWindowMessage(kExitMessageName), 0, 0);
}

void TMainForm::Button1Click() {
  Button1->setEnabled(false);
  const auto failed = [this](int32_t code) {
    Button1->setEnabled(true);
    ShowError(QStringLiteral("下载出错 [%1]").arg(code), QStringLiteral("错误"));
  };
  // The folder is made once and reused on a later click; it is cleared only after a rejected
  // download, so that retry gets a new one.
  if (FDownloadFolder.empty()) FDownloadFolder = MakeDownloadFolder(FTempDir);
  if (FDownloadFolder.empty()) return failed(download::kNxSystemError);
  int32_t taskId = 0;
  int32_t result = download::TNxDownloader::CreateNewTask(Utf16(FServer.Url).c_str(), u"",
                                                          Utf16(FDownloadFolder).c_str(),
                                                          Utf16(FServer.DocName).c_str(), &taskId);
  // Each failure re-enables the button and shows the engine's result code.
  if (result != 0) return failed(result);
  FTaskId = taskId;
  result = download::TNxDownloader::StartTask(FTaskId);
  if (result != 0) return failed(result);
  Timer1->start();
}

void TMainForm::Timer1Timer() {
  download::NxTaskRecord record{};
  // A failed query skips this tick; the timer keeps running and asks again a second later.
  if (download::TNxDownloader::QueryTaskInfo(FTaskId, &record) != 0) return;
  if (record.Status == download::kNxFinished) {
    Timer1->stop();
    // The task is deleted before the result is handled, in both end states.
    DeleteTask();
    ProgressBar1->setValue(100);
    DownloadFinished(SavedName(record));
  } else if (record.Status == download::kNxFailed) {
    Timer1->stop();
    DeleteTask();
    DownloadFailed();
  } else {
    const int64_t total = record.TotalSize;
    const int64_t received = record.ReceivedSize;
    // While the engine does not know the size the bar stays where it is.
    if (total > 0) ProgressBar1->setValue(static_cast<int>(std::llround(static_cast<double>(received) * 100.0 / total)));
  }
}

void TMainForm::DeleteTask() {
  // FTaskId keeps its value when the engine refuses the deletion.
  if (download::TNxDownloader::DeleteTask(FTaskId) == 0) FTaskId = 0;
}

void TMainForm::DownloadFinished(const std::string& savedName) {
  // The update program runs only when it is the file the server described (and signed).
  const std::string path = FDownloadFolder + savedName;
  // The name is checked first so the path cannot leave the download folder. On rejection the file
  // is removed only for a plain name, and rmdir removes the folder only when it is then empty.
  if (!IsPlainFileName(savedName) || !VerifyDownload(path, FServer, FPublicKey)) {
    if (IsPlainFileName(savedName)) unlink(path.c_str());
    rmdir(FDownloadFolder.c_str());
    FDownloadFolder.clear();
    return DownloadFailed();
  }
  // Whether the program started is not checked; the window closes either way.
  StartDownloadedProgram(FDownloadFolder, savedName, FServer.Arguments);
  close();
}

void TMainForm::DownloadFailed() { ShowError(QStringLiteral("下载失败"), QStringLiteral("错误")); }

}  // namespace mvgb::update
