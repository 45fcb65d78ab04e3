#pragma once
// TMainForm: the updater's one window. It shows the installed and the newest version and the
// release notes, records the offer, tells a running box to exit when the update is forced, and
// on "升级" downloads the update program through the download engine, checks it, starts it with
// the server's arguments and closes.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "UpdateInfo.h"
#include "Upgrader.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mvgb::update {

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  /// `publicKey`: the deployment's update public key (empty: no signature required); `tempDir`:
  /// the temporary folder the download folder is made in.
  TMainForm(const TUpdateInfo& server, const TInstalledVersion& installed, std::string publicKey,
            std::string tempDir, QWidget* parent = nullptr);

  /// Shows an error (text, title); a modal message box unless a test replaces it.
  std::function<void(const QString& text, const QString& title)> ShowError;

  void Button1Click();
  void Timer1Timer();

  /// The private folder the download is saved in (empty before the first download).
  const std::string& DownloadFolder() const { return FDownloadFolder; }
  int32_t TaskId() const { return FTaskId; }

 private:
  void FormCreate();
  void DownloadFailed();
  void DownloadFinished(const std::string& savedName);
  void DeleteTask();

  TUpdateInfo FServer;
  TInstalledVersion FInstalled;
  std::string FPublicKey;
  std::string FTempDir;
  std::string FDownloadFolder;
  int32_t FTaskId = 0;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button1 = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace mvgb::update
