#include "downloads/DownloadedItem.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <thread>

#include "downloads/FormatSize.h"
#include "downloads/MvGame.h"
#include "downloads/RunningInstalls.h"
#include "options/ConfigClient.h"
#include "platform/BStr.h"
#include "text/Json.h"

namespace mvgb::box {
namespace {

constexpr int kIconSize = 32;

/// The desktop's icon for a package, asked for by name alone: the package is never opened.
/// A Windows program is asked for by its own path, any other package by its extension.
QIcon PackageIcon(const QString& path) {
  const QFileInfo info(path);
  const bool program = info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
  const QString name = program ? path : QStringLiteral("package.") + info.suffix();
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(mime.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
  if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
  return icon;
}

/// Steps 3 to 5 of an installation, on the worker thread: the module, its installer for the
/// package, the games folder, the installer's answer.
QString RunInstaller(const QString& package) {
  const bool loaded = TMvGame::Load();
  const ComPtr<IMvInstaller> installer = TMvGame::GetInstaller(package);
  if (!installer) return TDownloadedItem::NoInstallerResult(loaded);
  BStrHolder games(BStrFromUtf8(ReadConfigText(&IMvConfig::GetGamesPath).toStdString()));
  BStrHolder result;
  if (installer->Install(games.Get(), result.Out()) != 0 || !result.Get()) return QStringLiteral("{\"result\":false}");
  return QString::fromStdString(result.Utf8());
}

}  // namespace

TDownloadedItem::TDownloadedItem(QWidget* parent) : TDownloadItemBase(parent) {}

void TDownloadedItem::SetName(const QString& name) {
  TDownloadItemBase::SetName(name);
  if (auto* part = ExistingPart<QLabel>("GameName")) part->setText(name);
}

void TDownloadedItem::SetFileSize(int64_t size) {
  TDownloadItemBase::SetFileSize(size);
  if (auto* part = ExistingPart<QLabel>("Size")) part->setText(FormatSize(size));
}

void TDownloadedItem::SetFullFileName(const QString& path) {
  FullFileName = path;
  if (ExistingPart<QLabel>("IconImg")) LoadIcon();
}

void TDownloadedItem::RefreshView() {
  LoadIcon();
  SetName(Name);
  SetFileSize(FileSize);
}

void TDownloadedItem::LoadIcon() {
  auto* image = ExistingPart<QLabel>("IconImg");
  if (!image || FullFileName.isEmpty() || !QFileInfo::exists(FullFileName)) return;
  image->clear();
  image->setPixmap(PackageIcon(FullFileName).pixmap(kIconSize, kIconSize));
}

void TDownloadedItem::InstallClick() { Install(); }

void TDownloadedItem::IconClick() { emit OnIconClick(this); }

void TDownloadedItem::Install() {
  if (FInstalling) return;
  FInstalling = true;
  // The worker owns only copies; it reaches the row through a guard on the user-interface
  // thread and waits there until the answer has been handled; the box does not end before that.
  // It starts first: showing the buttons below may first build the row's look, which the
  // installer need not wait for (its answer is handled on this thread, after this has returned).
  QPointer<TDownloadedItem> row(this);
  RunningInstalls::Started();
  std::thread([row, package = FullFileName] {
    const QString result = RunInstaller(package);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [row, result] {
          if (row) row->InstallDone(result);
          RunningInstalls::Ended();
        },
        Qt::BlockingQueuedConnection);
  }).detach();
  if (auto* button = Part<QPushButton>("InstBtn")) {
    button->setEnabled(false);
    button->setText(QStringLiteral("安装中"));
  }
  if (auto* button = Part<QPushButton>("DelBtn")) button->setEnabled(false);
  ShowFailureReason({});
}

void TDownloadedItem::InstallDone(const QString& resultText) {
  FInstalling = false;
  if (auto* button = ExistingPart<QPushButton>("InstBtn")) {
    button->setEnabled(true);
    button->setText(QStringLiteral("安装"));
  }
  if (auto* button = ExistingPart<QPushButton>("DelBtn")) button->setEnabled(true);
  ShowFailureReason(FailureReason(resultText));
  emit OnInstallComplete(this, resultText);
}

void TDownloadedItem::ShowFailureReason(const QString& reason) {
  auto* label = ExistingPart<QLabel>("ErrorReason");
  if (!label) return;
  label->setText(reason.isEmpty() ? QString() : QStringLiteral("  ") + reason);
  label->setVisible(!reason.isEmpty());
}

QString TDownloadedItem::NoInstallerResult(bool moduleLoaded) {
  text::Json result = {{"result", false},
                       {"errMsg", moduleLoaded ? "不支持的安装包类型" : "找不到安装模块"}};
  return QString::fromStdString(text::WriteCompactAscii(result));
}

QString TDownloadedItem::FailureReason(const QString& resultText) {
  const std::optional<text::Json> result = text::ParseJson(resultText.toStdString());
  if (result && result->is_object() && text::JsonBool(*result, "result")) return {};
  const std::string message = result && result->is_object() ? text::JsonString(*result, "errMsg") : std::string();
  return message.empty() ? QStringLiteral("安装失败") : QString::fromStdString(message);
}

}  // namespace mvgb::box
