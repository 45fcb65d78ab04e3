/*
 * Gives borderless dialogs a painted frame. MakeBorderless makes the window frameless and
 * translucent. TDialogBackground, inset inside the window, paints a fill, a blue gradient title
 * band and a 1 px outline, and casts a drop shadow into the inset margin. TitleRect and BodyRect
 * are the areas inside that outline where forms place their controls.
 */
#include "shell/DialogFrame.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>

#include "shell/StyleBook.h"
#include "shell/WindowDrag.h"

namespace mvgb::box {

void MakeBorderless(QWidget* window) {
  window->setWindowFlag(Qt::FramelessWindowHint, true);
  window->setAttribute(Qt::WA_TranslucentBackground, true);
}

TDialogBackground::TDialogBackground(QWidget* window, int inset, int titleHeight)
    : QWidget(window), FTitleHeight(titleHeight) {
  setObjectName("Background");
  setGeometry(window->rect().adjusted(inset, inset, -inset, -inset));
  // The soft shadow: distance 3 towards 45 degrees, 20 % black.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  // 3 × cos 45° ≈ 2.12, so the offset is 2.1 on each axis; the alpha of 51 is 20 % of 255.
  shadow->setOffset(2.1, 2.1);
  shadow->setBlurRadius(8);
  shadow->setColor(QColor(0, 0, 0, 51));
  setGraphicsEffect(shadow);
  new TWindowDrag(window, this);
  ApplyStyle(MyStyle());
}

void TDialogBackground::ApplyStyle(const TStyleBook& style) {
  FFill = style.Brush("BgFillColor");
  FStroke = style.Color("BgStrokeColor");
  update();
}

QRect TDialogBackground::TitleRect() const { return QRect(1, 1, width() - 2, FTitleHeight); }

// For a 380 x 186 background with a 24 px title, TitleRect is (1, 1, 378, 24) and BodyRect is (1,
// 25, 378, 160).
QRect TDialogBackground::BodyRect() const {
  return QRect(1, FTitleHeight + 1, width() - 2, height() - FTitleHeight - 2);
}

void TDialogBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), FFill);
  QLinearGradient title(0, 0, 0, FTitleHeight);
  title.setColorAt(0, QColor("#FF3A9BE8"));
  title.setColorAt(1, QColor("#FF2784D7"));
  p.fillRect(TitleRect(), title);
  p.setPen(FStroke);
  p.setBrush(Qt::NoBrush);
  // Shrinking the rect by one keeps the right and bottom lines inside the widget; drawn on the
  // full rect, a 1 px pen would put them just outside.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace mvgb::box
