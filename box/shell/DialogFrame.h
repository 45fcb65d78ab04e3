#pragma once
// The look shared by the box's small borderless windows (message box, tip): a transparent
// window with a soft shadow around the "Background" rectangle, filled and framed from the style
// book, with a blue title row; dragging the background moves the window.
#include <QBrush>
#include <QColor>
#include <QWidget>

namespace mvgb::box {

class TStyleBook;

class TDialogBackground : public QWidget {
  Q_OBJECT
 public:
  /// Fills `window` with the background, inset by `inset` on all sides.
  TDialogBackground(QWidget* window, int inset, int titleHeight);
  /// Takes fill and frame from "BgFillColor" and "BgStrokeColor".
  void ApplyStyle(const TStyleBook& style);
  QRect TitleRect() const;
  /// The area below the title row.
  QRect BodyRect() const;
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  int FTitleHeight;
  QBrush FFill;
  QColor FStroke;
};

/// Prepares a top-level window for the dialog look (frameless, transparent background).
void MakeBorderless(QWidget* window);

}  // namespace mvgb::box
