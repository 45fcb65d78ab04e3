/*
 * Turns a small set of path commands into a QPainterPath and paints it as one filled shape sized
 * to the widget. SetPath parses again only when the text or the colour changed. paintEvent maps
 * the path's bounding box onto the widget with one scale for both axes.
 */
#include "downloads/PathShape.h"

#include <QPainter>
#include <QRegularExpression>

namespace mvgb::box {

QPainterPath ParsePathData(const QString& data) {
  // A token is a single command letter or a decimal number, and every other character falls
  // between matches, so "M10,20" gives M, 10, 20.
  static const QRegularExpression token(QStringLiteral("[MLZmlz]|-?\\d+(?:\\.\\d+)?"));
  QPainterPath path;
  QChar command;
  double pending = 0;
  bool havePending = false;
  for (auto it = token.globalMatch(data); it.hasNext();) {
    const QString t = it.next().captured();
    if (t.size() == 1 && t[0].isLetter()) {
      command = t[0].toUpper();
      havePending = false;
      if (command == 'Z') path.closeSubpath();
      continue;
    }
    // Numbers are read in pairs: the first waits in pending until the second arrives, and a
    // command letter in between discards it.
    if (!havePending) {
      pending = t.toDouble();
      havePending = true;
      continue;
    }
    const QPointF point(pending, t.toDouble());
    havePending = false;
    // For example "M 0,0 10,0 10,10 Z" moves to (0,0), draws lines to (10,0) and (10,10), then
    // closes back to the start; pairs that come before any command are ignored.
    if (command == 'M') {
      path.moveTo(point);
      command = 'L';  // further pairs after a move are lines
    } else if (command == 'L') {
      path.lineTo(point);
    }
  }
  return path;
}

TPathShape::TPathShape(const QString& objectName, QWidget* parent) : QWidget(parent) {
  setObjectName(objectName);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPathShape::SetPath(const QString& data, const QColor& fill) {
  if (data == FData && fill == FFill) return;
  FData = data;
  FFill = fill;
  FPath = ParsePathData(data);
  update();
}

void TPathShape::paintEvent(QPaintEvent*) {
  if (FPath.isEmpty()) return;
  const QRectF bounds = FPath.boundingRect();
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  // A one-pixel margin on each side keeps the antialiased edges inside the widget.
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  // The smaller ratio keeps the aspect: a 20×10 path in a 42×42 widget (40×40 area) scales by
  // min(2, 4) = 2 to 40×20, and the two translations centre it.
  const double scale = std::min(area.width() / bounds.width(), area.height() / bounds.height());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(area.center());
  p.scale(scale, scale);
  p.translate(-bounds.center());
  p.fillPath(FPath, FFill);
}

}  // namespace mvgb::box
