#include "downloads/DownloadedItem.h"

#include <QLabel>

#include "downloads/FormatSize.h"

namespace mvgb::box {

TDownloadedItem::TDownloadedItem(QWidget* parent) : TDownloadItemBase(parent) {}

void TDownloadedItem::SetName(const QString& name) {
  TDownloadItemBase::SetName(name);
  if (auto* part = ExistingPart<QLabel>("GameName")) part->setText(name);
}

void TDownloadedItem::SetFileSize(int64_t size) {
  TDownloadItemBase::SetFileSize(size);
  if (auto* part = ExistingPart<QLabel>("Size")) part->setText(FormatSize(size));
}

void TDownloadedItem::RefreshView() {
  SetName(Name);
  SetFileSize(FileSize);
}

}  // namespace mvgb::box
