/*
 * Draws the box's custom buttons. A picture button paints one of three pixmaps, chosen by
 * CurrentState, where pressed (or held down by SetStaysDown) wins over hover, and hover wins over
 * normal. An optional caption label is recoloured only when that state changes between normal and
 * active. The text, glyph and close buttons paint themselves from the hover and pressed state.
 * Every class repaints on enter and leave, because underMouse() changes there without any other
 * signal.
 */
#include "shell/PictureButton.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "shell/Resource.h"
#include "shell/StyleBook.h"

namespace mvgb::box {

TPictureButton::TPictureButton(const QString& objectName, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

// The array follows the enum order (Normal 0, Hover 1, Pressed 2), and the reference lets
// TResource::LoadPicture overwrite a picture in place.
QPixmap& TPictureButton::Picture(State state) { return FPictures[static_cast<int>(state)]; }

void TPictureButton::LoadPictures(const QString& base) {
  // For a base "X" the names become "X", "X_HOVER" and "X_PRESSED".
  LoadPictures(base, base + "_HOVER", base + "_PRESSED");
}

void TPictureButton::LoadPictures(const QString& normal, const QString& hover, const QString& pressed) {
  FNames = {normal, hover, pressed};
  for (int i = 0; i < 3; ++i) {
    // With the skin open its picture replaces the built-in one (or leaves nothing): no need to
    // decode the built-in picture first.
    if (TResource::Loaded())
      FPictures[i] = QPixmap();
    else
      FPictures[i] = TResource::DesignPicture(FNames[i]);
    // Without the skin LoadPicture returns at once, so the built-in picture stays.
    TResource::LoadPicture(FPictures[i], FNames[i]);
  }
  update();
}

QLabel* TPictureButton::AddCaption(const QString& objectName, const QString& text, const QFont& font,
                                   const QColor& rest, const QColor& active, int left) {
  FCaption = new QLabel(text, this);
  FCaption->setObjectName(objectName);
  FCaption->setFont(font);
  // Mouse events pass through the caption to the button, so hover and clicks still work over the
  // text.
  FCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The geometry uses the button's size at this moment and is not updated later, so size the
  // button before adding a caption.
  FCaption->setGeometry(left, 0, width() - left, height());
  FCaptionRest = rest;
  FCaptionActive = active;
  UpdateCaption();
  // Pressing, releasing and toggling change the state without enter or leave events, so the
  // caption colour and the picture are refreshed here.
  connect(this, &QAbstractButton::pressed, this, [this] { UpdateCaption(); update(); });
  connect(this, &QAbstractButton::released, this, [this] { UpdateCaption(); update(); });
  connect(this, &QAbstractButton::toggled, this, [this] { UpdateCaption(); update(); });
  return FCaption;
}

void TPictureButton::UpdateCaption() {
  if (!FCaption) return;
  // FCaptionActiveNow starts at -1, so the first call always sets a colour; after that the colour
  // is set again only when hover or press turns on or off.
  const int active = CurrentState() != State::Normal ? 1 : 0;
  if (active == FCaptionActiveNow) return;
  FCaptionActiveNow = active;
  SetTextColour(FCaption, active ? FCaptionActive : FCaptionRest);
}

void TPictureButton::SetStaysDown(bool down) {
  FStaysDown = down;
  UpdateCaption();
  update();
}

TPictureButton::State TPictureButton::CurrentState() const {
  // A button held down by SetStaysDown draws pressed even under the mouse.
  if (isDown() || FStaysDown) return State::Pressed;
  if (underMouse()) return State::Hover;
  return State::Normal;
}

QSize TPictureButton::sizeHint() const {
  const QPixmap& p = FPictures[0];
  // The hint follows the normal picture in device-independent pixels: 80 x 40 device pixels at
  // ratio 2 give 40 x 20; with no picture it falls back to 40 x 20.
  return p.isNull() ? QSize(40, 20) : p.deviceIndependentSize().toSize();
}

void TPictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPixmap& picture = FPictures[static_cast<int>(CurrentState())];
  // The picture is stretched to the button's rectangle; a state without a picture draws nothing.
  if (!picture.isNull()) p.drawPixmap(rect(), picture);
}

void TPictureButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  UpdateCaption();
  update();
}

void TPictureButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  UpdateCaption();
  update();
}

TTextButton::TTextButton(const QString& objectName, const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), FLook(look) {
  setObjectName(objectName);
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void TTextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts a 1-pixel pen on pixel centres, so the rounded outline stays inside
  // the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A flat button draws only the translucent highlight (alpha 70 pressed, 40 hovered) and no text,
  // because its content is child controls.
  if (FLook == Look::Flat) {
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, isDown() ? 70 : 40));
      p.drawRoundedRect(box, 3, 3);
    }
    return;
  }
  QLinearGradient g(box.topLeft(), box.bottomLeft());
  g.setColorAt(0, Qt::white);
  g.setColorAt(1, isDown() ? QColor("#FFCFE3F6") : underMouse() ? QColor("#FFFFFFFF") : QColor("#FFDDEBF8"));
  p.setPen(underMouse() ? QColor(Qt::white) : QColor("#FF9CC6EC"));
  p.setBrush(g);
  p.drawRoundedRect(box, 3, 3);
  p.setPen(QColor("#FF1F73C4"));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

void TTextButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void TTextButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

TGlyphButton::TGlyphButton(const QString& objectName, Glyph glyph, QWidget* parent)
    : QAbstractButton(parent), FGlyph(glyph) {
  setObjectName(objectName);
  setFocusPolicy(Qt::NoFocus);
}

void TGlyphButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown() || underMouse()) {
    const bool close = FGlyph == Glyph::Close;
    // The close glyph gets a red background, while the others get a translucent white one that
    // turns dark blue when pressed.
    QColor back = close ? QColor("#FFE04343") : QColor(255, 255, 255, 50);
    if (isDown()) back = close ? QColor("#FFBC0B0A") : QColor(0, 40, 90, 70);
    p.fillRect(rect(), back);
  }
  const QPointF c = QRectF(rect()).center();
  p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (FGlyph) {
    case Glyph::Options: {
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, 2.2, 2.2);
      // Eight ticks, one every 45 degrees from radius 4.2 to 6, sit around the ring and form the
      // gear of the options glyph.
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, -4.2), QPointF(0, -6));
        p.restore();
      }
      p.drawEllipse(c, 4.2, 4.2);
      break;
    }
    case Glyph::Minimize:
      p.drawLine(QPointF(c.x() - 5, c.y() + 3), QPointF(c.x() + 5, c.y() + 3));
      break;
    case Glyph::Close:
      p.drawLine(QPointF(c.x() - 4.5, c.y() - 4.5), QPointF(c.x() + 4.5, c.y() + 4.5));
      p.drawLine(QPointF(c.x() + 4.5, c.y() - 4.5), QPointF(c.x() - 4.5, c.y() + 4.5));
      break;
  }
}

void TGlyphButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void TGlyphButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

TCloseButton::TCloseButton(const QString& objectName, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(objectName);
  setFocusPolicy(Qt::NoFocus);
  // The 24-pixel height matches the title strip height used by the message window.
  setFixedSize(20, 24);
}

void TCloseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 19-pixel square is centred vertically; at height 24 its top is (24 - 20) / 2 + 0.5 = 2.5.
  const QRectF square(0.5, (height() - 20) / 2.0 + 0.5, 19, 19);
  QLinearGradient g(square.topLeft(), square.bottomLeft());
  const bool hot = underMouse() || isDown();
  g.setColorAt(0, hot ? QColor("#FFFFFFFF") : QColor("#FF6DB3EE"));
  g.setColorAt(1, hot ? QColor("#FFE8E8E8") : QColor("#FF2784D7"));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(square, 2, 2);
  p.setPen(QPen(hot ? QColor("#FFBC0B0A") : QColor(Qt::white), 1.8, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = square.center();
  p.drawLine(QPointF(c.x() - 4, c.y() - 4), QPointF(c.x() + 4, c.y() + 4));
  p.drawLine(QPointF(c.x() + 4, c.y() - 4), QPointF(c.x() - 4, c.y() + 4));
}

void TCloseButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void TCloseButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

}  // namespace mvgb::box
