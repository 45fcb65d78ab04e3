/*
 * Builds the widgets of running and finished download rows in code and gives each one an object
 * name. The rows' Part lookups and the shared style sheet's selectors find widgets by those names.
 * Both build functions may run again on a row, since a direct child named "GameName" marks a row
 * as already built. Clicks reach the rows through TClickLabel's clicked signal and the buttons,
 * which the style callbacks in DownloadsPart connect.
 */
#include "downloads/ItemStyles.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "downloads/DownloadItem.h"
#include "downloads/DownloadedItem.h"
#include "downloads/PathShape.h"
#include "shell/StyleBook.h"

namespace mvgb::box {

TClickLabel::TClickLabel(const QString& objectName, QWidget* parent) : QLabel(parent) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Emits clicked only for a left-button release inside the label, so a press dragged off the
  // label does not count.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

namespace {

QLabel* NewText(const char* name, QWidget* row, int pixelSize, const QColor& colour, bool bold = false) {
  auto* label = new QLabel(row);
  label->setObjectName(QLatin1String(name));
  label->setFont(TStyleBook::UiFont(pixelSize, bold));
  SetTextColour(label, colour);
  return label;
}

QPushButton* NewButton(const char* name, const QString& text, QWidget* row) {
  auto* button = new QPushButton(text, row);
  button->setObjectName(QLatin1String(name));
  button->setCursor(Qt::PointingHandCursor);
  // All row buttons share a fixed 52×24 size.
  button->setFixedSize(52, 24);
  return button;
}

/// The name over the size (or the failure reason in its place).
QVBoxLayout* NameColumn(TClickLabel* name, QLabel* size, QLabel* reason) {
  // The stretch above and below centres the name and size lines vertically. The failure reason
  // sits after the size on the same line, and the trailing stretch keeps both on the left.
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addStretch(1);
  column->addWidget(name);
  auto* line = new QHBoxLayout;
  line->setSpacing(0);
  line->addWidget(size);
  if (reason) line->addWidget(reason);
  line->addStretch(1);
  column->addLayout(line);
  column->addStretch(1);
  return column;
}

}  // namespace

QString RowStyleSheet() {
  // One sheet serves both lists. The label selectors match the object names set below, so renaming
  // such a label loses its colour rule here.
  return QStringLiteral(
      "QPushButton { border: 1px solid #C9C9C9; border-radius: 3px; background: #FAFAFA; color: #333333; }"
      "QPushButton:hover { border-color: #41C08B; color: #2E9B6E; }"
      "QPushButton:focus { border-color: #2784D7; }"
      "QPushButton:disabled { color: #B3B3B3; border-color: #E0E0E0; }"
      "QLabel#ErrorReason { color: #B81B1B; }"
      "QLabel#Size, QLabel#Percent, QLabel#TimeLeft { color: #8C8C8C; }"
      "QProgressBar { border: none; background: #E6E6E6; border-radius: 3px; }"
      "QProgressBar::chunk { background: #41C08B; border-radius: 3px; }");
}

void ApplyDownloadItemStyle(TDownloadItem& row) {
  // A second call does nothing, so repeated style callbacks never add a second set of widgets.
  if (row.findChild<QLabel*>("GameName", Qt::FindDirectChildrenOnly)) return;  // applied already
  auto* status = new TPathShape("Status", &row);
  status->setFixedSize(18, 18);
  auto* name = new TClickLabel("GameName", &row);
  name->setFont(TStyleBook::UiFont(13, true));
  SetTextColour(name, QColor("#FF363636"));
  auto* size = NewText("Size", &row, 12, QColor("#FF8C8C8C"));
  auto* reason = NewText("ErrorReason", &row, 12, QColor("#FFB81B1B"));
  // The failure reason, the time left and both task buttons start hidden.
  reason->hide();
  auto* progress = new QProgressBar(&row);
  progress->setObjectName("Progress");
  progress->setRange(0, 100);
  // The 8-pixel bar runs from 0 to 100 and shows no text; the percentage has its own label.
  progress->setTextVisible(false);
  progress->setFixedSize(200, 8);
  auto* percent = NewText("Percent", &row, 12, QColor("#FF8C8C8C"));
  auto* speed = NewText("Speed", &row, 12, QColor("#FF363636"));
  speed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* left = NewText("TimeLeft", &row, 12, QColor("#FF8C8C8C"));
  left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  left->hide();
  auto* start = NewButton("StartBtn", QStringLiteral("开始"), &row);
  auto* stop = NewButton("StopBtn", QStringLiteral("暂停"), &row);
  auto* del = NewButton("DelBtn", QStringLiteral("删除"), &row);
  start->hide();
  stop->hide();

  // Left to right: the status shape, the name column taking all spare width (stretch 1), the
  // progress column, the speed column, then the three buttons.
  auto* line = new QHBoxLayout(&row);
  line->setContentsMargins(14, 0, 14, 0);
  line->setSpacing(12);
  line->addWidget(status);
  line->addLayout(NameColumn(name, size, reason), 1);
  auto* progressColumn = new QVBoxLayout;
  progressColumn->setSpacing(4);
  progressColumn->addStretch(1);
  progressColumn->addWidget(progress);
  progressColumn->addWidget(percent);
  progressColumn->addStretch(1);
  line->addLayout(progressColumn);
  auto* speedColumn = new QVBoxLayout;
  speedColumn->setSpacing(2);
  speedColumn->addStretch(1);
  speedColumn->addWidget(speed);
  speedColumn->addWidget(left);
  speedColumn->addStretch(1);
  line->addLayout(speedColumn);
  // The speed column stays at least 96 pixels wide, whatever its current text.
  speed->setMinimumWidth(96);
  line->addWidget(start);
  line->addWidget(stop);
  line->addWidget(del);
}

void ApplyDownloadedItemStyle(TDownloadedItem& row) {
  // The same built-once check as for running rows.
  if (row.findChild<QLabel*>("GameName", Qt::FindDirectChildrenOnly)) return;
  auto* icon = new TClickLabel("IconImg", &row);
  icon->setFixedSize(32, 32);
  icon->setAlignment(Qt::AlignCenter);
  auto* name = new TClickLabel("GameName", &row);
  name->setFont(TStyleBook::UiFont(13, true));
  SetTextColour(name, QColor("#FF363636"));
  auto* size = NewText("Size", &row, 12, QColor("#FF8C8C8C"));
  auto* reason = NewText("ErrorReason", &row, 12, QColor("#FFB81B1B"));
  reason->hide();
  auto* install = NewButton("InstBtn", QStringLiteral("安装"), &row);
  auto* del = NewButton("DelBtn", QStringLiteral("删除"), &row);
  // Left to right: the icon, the name column with the spare width, then the install and delete
  // buttons.
  auto* line = new QHBoxLayout(&row);
  line->setContentsMargins(14, 0, 14, 0);
  line->setSpacing(12);
  line->addWidget(icon);
  line->addLayout(NameColumn(name, size, reason), 1);
  line->addWidget(install);
  line->addWidget(del);
}

}  // namespace mvgb::box
