/*
 * The header of one tab: it builds its title label and close glyph lazily on the first show, or on
 * an earlier ApplyStyle call, then keeps them placed and coloured as size, font and selection
 * change. It paints a shape with rounded top corners that is solid white when selected and
 * translucent otherwise. A left press finds the owning TvgNxTabControl through the widget parents
 * and selects this tab there. Destroying the header also destroys the tab's content widget.
 */
#include "shell/tabs/NxTabItem.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shell/tabs/NxTabControl.h"

namespace mvgb::box {
namespace {

// The style lookup that switches to the box's look: title colours fixed by selection, and a close
// part this file does not connect.
constexpr const char* kBoxTabStyle = "NxTabItemStyle";

/// The close part: a small square with a cross that reddens under the mouse.
class TCloseGlyph : public QAbstractButton {
 public:
  // WA_Hover makes entering and leaving repaint the glyph, so its red state follows the mouse.
  TCloseGlyph(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pressed glyph stays red even after the mouse slides off it.
    const bool hot = underMouse() || isDown();
    if (hot) p.fillRect(rect(), QColor("#FFBC0B0A"));
    QPen pen(hot ? Qt::white : QColor("#FF8A8A8A"), 1.4);
    p.setPen(pen);
    // On the 10 x 10 glyph, the cross runs from 2.5 to 7.5 on both axes.
    const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
  }
};

}  // namespace

TvgNxTabItem::TvgNxTabItem(const QString& styleLookup, QWidget* parent)
    : QWidget(parent), FStyleLookup(styleLookup), FFont(QWidget::font()) {
  setObjectName("TabItem");
  setAttribute(Qt::WA_Hover);
}

TvgNxTabItem::~TvgNxTabItem() {
  // The content lives in the control's content area, not under the header: it goes with the tab.
  delete FLayout.data();
}

void TvgNxTabItem::SetText(const QString& text) {
  FText = text;
  // Before ApplyStyle there is no label; the text waits in FText and goes into the label when it
  // is built.
  if (FTextPart) FTextPart->setText(text);
  setToolTip(text);
}

void TvgNxTabItem::SetFont(const QFont& font) {
  FFont = font;
  ApplyTextStyle();
}

void TvgNxTabItem::SetFontFill(const QColor& fill) {
  FFontFill = fill;
  ApplyTextStyle();
}

void TvgNxTabItem::SetShowCloseButton(bool show) {
  FShowCloseButton = show;
  // Only the generic part "Close" follows the property; the box's style wires its own button.
  if (FClosePart && FClosePart->objectName() == "Close") FClosePart->setVisible(show);
}

// Not reparented here; the destructor deletes it.
void TvgNxTabItem::SetLayout(QWidget* content) { FLayout = content; }

void TvgNxTabItem::SetIsSelected(bool selected) {
  // An unchanged state skips both restyling and the repaint.
  if (FIsSelected == selected) return;
  FIsSelected = selected;
  ApplyTextStyle();  // the style's triggers on IsSelected
  update();
}

// Before ApplyStyle both parts are null, so every lookup answers null.
QWidget* TvgNxTabItem::FindStyleResource(const QString& name) const {
  if (FTextPart && name == "Text") return FTextPart;
  // The close part answers only to its own name: "Close" finds nothing under the box style, and
  // "CloseButtonStyle" finds nothing under any other style.
  if (FClosePart && FClosePart->objectName() == name) return FClosePart;
  return nullptr;
}

void TvgNxTabItem::ApplyStyle() {
  // showEvent calls this on every show; the flag keeps the parts from being built twice.
  if (FStyled) return;
  FStyled = true;
  FTextPart = new QLabel(FText, this);
  FTextPart->setObjectName("Text");
  FTextPart->setAlignment(Qt::AlignCenter);
  // Presses on the title pass through to the header, so mousePressEvent still selects the tab.
  FTextPart->setAttribute(Qt::WA_TransparentForMouseEvents);
  const bool boxStyle = FStyleLookup == kBoxTabStyle;
  FClosePart = new TCloseGlyph(boxStyle ? "CloseButtonStyle" : "Close", this);
  FClosePart->setFixedSize(10, 10);
  // Under the box style the glyph's visibility and click are not handled here.
  if (!boxStyle) {
    FClosePart->setVisible(FShowCloseButton);
    connect(FClosePart, &QAbstractButton::clicked, this, &TvgNxTabItem::OnCloseClick);
  }
  ApplyTextStyle();
  PlaceParts();
  // The label may be created while the header is already visible, and a child added after its
  // parent is shown stays hidden until shown.
  FTextPart->show();
  // Raised last, once both parts exist and are placed, so listeners can look them up.
  emit OnApplyStyleLookup();
}

void TvgNxTabItem::ApplyTextStyle() {
  if (!FTextPart) return;
  QColor fill = FFontFill;
  // The box style ignores FontFill: black on the white selected header, white otherwise.
  if (FStyleLookup == kBoxTabStyle) fill = FIsSelected ? QColor(Qt::black) : QColor(Qt::white);
  QPalette palette = FTextPart->palette();
  palette.setColor(QPalette::WindowText, fill);
  FTextPart->setPalette(palette);
  FTextPart->setFont(FFont);
}

void TvgNxTabItem::PlaceParts() {
  if (!FTextPart) return;
  // Example with width 127 and height 28: the label spans x 6 to 105 (width 99), and the glyph
  // sits at x 112, y 9.
  const int closeRoom = FClosePart ? 16 : 0;
  FTextPart->setGeometry(6, 0, width() - 12 - closeRoom, height());
  if (FClosePart) FClosePart->move(width() - 15, (height() - FClosePart->height()) / 2);
}

void TvgNxTabItem::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyStyle();
}

void TvgNxTabItem::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceParts();
}

void TvgNxTabItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0.5);
  // An open path: up the left side, corners of radius 3 with the rectangle's corner as the control
  // point, then down the right side, with no bottom edge.
  shape.moveTo(r.bottomLeft());
  shape.lineTo(r.left(), r.top() + 3);
  shape.quadTo(r.topLeft(), QPointF(r.left() + 3, r.top()));
  shape.lineTo(r.right() - 3, r.top());
  shape.quadTo(r.topRight(), QPointF(r.right(), r.top() + 3));
  shape.lineTo(r.bottomRight());
  if (FIsSelected) {
    p.fillPath(shape, Qt::white);
  } else {
    QLinearGradient fill(0, 0, 0, height());
    // Alpha fades from top to bottom, 55 to 27 (integer halving), or 90 to 45 under the mouse; the
    // unselected outline is a fixed 110.
    const int alpha = underMouse() ? 90 : 55;
    fill.setColorAt(0, QColor(255, 255, 255, alpha));
    fill.setColorAt(1, QColor(255, 255, 255, alpha / 2));
    p.fillPath(shape, fill);
    p.setPen(QColor(255, 255, 255, 110));
    p.drawPath(shape);
  }
}

void TvgNxTabItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // header -> strip -> header area -> control
  QWidget* strip = parentWidget();
  // If any ancestor is missing, or the third one is not a TvgNxTabControl, nothing is selected;
  // IndexOf's -1 is ignored by SetItemIndex.
  QWidget* area = strip ? strip->parentWidget() : nullptr;
  auto* control = qobject_cast<TvgNxTabControl*>(area ? area->parentWidget() : nullptr);
  if (control) control->SetItemIndex(control->IndexOf(this));
  // Accepted even when no control was found, so the press does not reach the strip.
  event->accept();
}

}  // namespace mvgb::box
