#pragma once
// A row of the finished-downloads list: the package that a completed download left in the
// download folder, with its file-type icon, and the install and delete buttons. Installing runs
// the installer module on a worker thread of its own; the answer comes back to the row on the
// user-interface thread.
#include "downloads/DownloadItemBase.h"

namespace mvgb::box {

class TDownloadedItem : public TDownloadItemBase {
  Q_OBJECT
 public:
  explicit TDownloadedItem(QWidget* parent = nullptr);

  QString FullFileName;  // the package's full path
  int64_t CreateTime = 0;
  int64_t TotalSeconds = 0;

  void SetName(const QString& name) override;
  void SetFileSize(int64_t size) override;
  void RefreshView() override;
  /// Also reloads the icon when the row's style is applied.
  void SetFullFileName(const QString& path);

  /// Starts the installation of the package: both buttons disabled, "安装中", the installer on
  /// a worker thread; OnInstallComplete follows on this thread.
  void Install();
  /// True from Install until the answer has been handled.
  bool Installing() const { return FInstalling; }

  /// The answer of an installation that produced no result text of the installer: no module,
  /// or a package type it does not install.
  static QString NoInstallerResult(bool moduleLoaded);
  /// The reason a result text gives for a failed installation: the installer's errMsg, or
  /// "安装失败" without one; empty when the installation succeeded.
  static QString FailureReason(const QString& resultText);

 public slots:
  void InstallClick();
  void IconClick();

 signals:
  void OnInstallComplete(TDownloadedItem* sender, const QString& resultText);
  void OnIconClick(TDownloadedItem* sender);

 private:
  void LoadIcon();
  void InstallDone(const QString& resultText);
  void ShowFailureReason(const QString& reason);

  bool FInstalling = false;
};

}  // namespace mvgb::box
