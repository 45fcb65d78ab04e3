#pragma once
// A plain panel drawn by a function: the top bar, the status bar, the head box, the pop-up.
#include <QPainter>
#include <QWidget>
#include <functional>

namespace mvgb::box {

class TPaintedPanel : public QWidget {
 public:
  using Painter = std::function<void(QPainter&, const QRect&)>;
  TPaintedPanel(const QString& objectName, Painter painter, QWidget* parent = nullptr)
      : QWidget(parent), FPainter(std::move(painter)) {
    setObjectName(objectName);
  }
  void SetPainter(Painter painter) {
    FPainter = std::move(painter);
    update();
  }
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (FPainter) FPainter(p, rect());
  }
 private:
  Painter FPainter;
};

}  // namespace mvgb::box
