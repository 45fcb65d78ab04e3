#pragma once
// Moving a borderless window by its background, as if its caption had been grabbed: the window
// manager moves it where it can; without one (Xvfb) the window follows the mouse itself.
#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

namespace mvgb::box {

class TWindowDrag : public QObject {
  Q_OBJECT
 public:
  /// Watches `background` (and any widget added with Watch) for left-button presses that move
  /// `window`. `allowed` (optional) is asked at each press.
  TWindowDrag(QWidget* window, QWidget* background, std::function<bool()> allowed = {});
  void Watch(QWidget* widget);
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
 private:
  QWidget* FWindow;
  std::function<bool()> FAllowed;
  bool FDragging = false;
  QPoint FGrabOffset;
};

}  // namespace mvgb::box
