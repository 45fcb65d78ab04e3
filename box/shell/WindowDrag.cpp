/*
 * Lets a borderless window be dragged by a background widget. An event filter on each watched
 * widget turns a left-button press into a window move. The move is handed to the platform when it
 * supports one; otherwise the window follows each mouse move until the button is released.
 */
#include "shell/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace mvgb::box {

TWindowDrag::TWindowDrag(QWidget* window, QWidget* background, std::function<bool()> allowed)
    : QObject(window), FWindow(window), FAllowed(std::move(allowed)) {
  Watch(background);
}

void TWindowDrag::Watch(QWidget* widget) {
  if (widget) widget->installEventFilter(this);
}

bool TWindowDrag::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      if (FAllowed && !FAllowed()) break;
      // A real window manager takes the move over; without one, follow the mouse ourselves.
      QWindow* handle = FWindow->windowHandle();
      if (handle && handle->startSystemMove()) return false;
      FDragging = true;
      // For example, a frame at (100, 50) and a press at (130, 60) give an offset of (30, 10); the
      // mouse at (200, 80) then moves the window to (170, 70). Unlike the system-move path, this
      // path consumes the press.
      FGrabOffset = mouse->globalPosition().toPoint() - FWindow->frameGeometry().topLeft();
      return true;
    }
    case QEvent::MouseMove:
      if (FDragging) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        FWindow->move(mouse->globalPosition().toPoint() - FGrabOffset);
      }
      break;
    case QEvent::MouseButtonRelease:
      FDragging = false;
      break;
    default:
      break;
  }
  (void)watched;
  return false;
}

}  // namespace mvgb::box
