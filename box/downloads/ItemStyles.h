#pragma once
// The row styles of the two download lists, built in code: each style makes the row's named
// parts (texts, progress, state shape, buttons) as direct children of the row.
#include <QLabel>

namespace mvgb::box {

class TDownloadItem;
class TDownloadedItem;

/// A text part that can be clicked (the game's name).
class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  TClickLabel(const QString& objectName, QWidget* parent);
 signals:
  void clicked();
 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

/// "DownloadItemStyle": GameName, Size, ErrorReason, Status, Progress, Percent, Speed, TimeLeft,
/// StartBtn, StopBtn, DelBtn.
void ApplyDownloadItemStyle(TDownloadItem& row);
/// "DownloadedItemStyle": IconImg, GameName, Size, ErrorReason, InstBtn, DelBtn.
void ApplyDownloadedItemStyle(TDownloadedItem& row);
/// The control styles of the rows' buttons and bars, set once on a list (rows inherit them).
QString RowStyleSheet();

}  // namespace mvgb::box
