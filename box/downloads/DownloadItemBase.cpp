/*
 * Keeps the shared row fields and applies the row's style lazily: SetStyle stores the function
 * unapplied, and EnsureStyle, called by showEvent or Part, runs it once.
 */
#include "downloads/DownloadItemBase.h"

namespace mvgb::box {

TDownloadItemBase::TDownloadItemBase(QWidget* parent) : QWidget(parent) {}

void TDownloadItemBase::SetName(const QString& name) { Name = name; }

void TDownloadItemBase::SetFileSize(int64_t size) { FileSize = size; }

void TDownloadItemBase::SetStyle(std::function<void(TDownloadItemBase&)> apply) {
  // Clearing the flag lets a replaced style be applied again at the next show or Part call.
  FStyle = std::move(apply);
  FStyled = false;
}

void TDownloadItemBase::EnsureStyle() {
  if (FStyled || !FStyle) return;
  FStyled = true;  // first: applying the style asks for its parts
  FStyle(*this);
}

void TDownloadItemBase::showEvent(QShowEvent* event) {
  EnsureStyle();
  QWidget::showEvent(event);
}

void TDownloadItemBase::DeleteClick() { emit OnDeleteClick(this); }

void TDownloadItemBase::TitleClick() { emit OnTitleClick(this); }

}  // namespace mvgb::box
