#pragma once
// A path shape style part: an outline given as path text ("M x,y L x,y ... Z") filled with one
// colour and scaled to fit the part (aspect kept, centred).
#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace mvgb::box {

/// Reads the move, line and close commands of path text; other commands end the reading.
QPainterPath ParsePathData(const QString& data);

class TPathShape : public QWidget {
  Q_OBJECT
 public:
  explicit TPathShape(const QString& objectName, QWidget* parent = nullptr);
  void SetPath(const QString& data, const QColor& fill);
  const QString& PathData() const { return FData; }
  QColor Fill() const { return FFill; }
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  QString FData;
  QColor FFill;
  QPainterPath FPath;
};

}  // namespace mvgb::box
