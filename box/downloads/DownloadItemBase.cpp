#include "downloads/DownloadItemBase.h"

namespace mvgb::box {

TDownloadItemBase::TDownloadItemBase(QWidget* parent) : QWidget(parent) {}

void TDownloadItemBase::SetName(const QString& name) { Name = name; }

void TDownloadItemBase::SetFileSize(int64_t size) { FileSize = size; }

void TDownloadItemBase::DeleteClick() { emit OnDeleteClick(this); }

void TDownloadItemBase::TitleClick() { emit OnTitleClick(this); }

}  // namespace mvgb::box
