/*
 * Draws the box's skin pictures in code with QPainter instead of loading image files. Each picture
 * is painted into a transparent premultiplied ARGB image of fixed size. Normal, hover and pressed
 * variants differ by a backdrop, a one-pixel shift or a bold label. DrawSkinPictures calls every
 * drawing helper and returns the pictures paired with the names the skin looks them up by, with a
 * flag it sets false only for the level badges. ProgramIconPicture is also offered on its own.
 */
#include "SkinArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace mvgb::skin {
namespace {

enum class State { Normal, Hover, Pressed };

// Normal has no suffix, so the plain name, such as MAIN_NAVIGATION_1, is the normal state.
const char* StateSuffix(State s) {
  switch (s) {
    case State::Hover: return "_HOVER";
    case State::Pressed: return "_PRESSED";
    default: return "";
  }
}

QImage NewImage(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so every picture starts from a transparent fill.
  image.fill(Qt::transparent);
  return image;
}

QFont UiFont(int pixelSize, bool bold = false) {
  QFont font(kUiFontFamily);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// A rounded highlight behind a button in the hover and pressed states.
void StateBackdrop(QPainter& p, const QRectF& r, State s) {
  // Normal draws nothing, so the normal picture shows whatever lies behind it.
  if (s == State::Normal) return;
  p.setPen(Qt::NoPen);
  p.setBrush(s == State::Hover ? QColor(255, 255, 255, 48) : QColor(0, 40, 90, 70));
  p.drawRoundedRect(r, 3, 3);
}

// The glyphs of the seven navigation buttons, drawn in a 20 x 20 box.
QPainterPath NavGlyph(int index) {
  QPainterPath path;
  // Indices 1 to 6 have their own glyph; 7 and any other value get the tray arrow.
  switch (index) {
    case 1: {  // game pad
      path.addRoundedRect(QRectF(1, 5, 18, 11), 5, 5);
      QPainterPath holes;
      holes.addRect(QRectF(4, 9.5, 6, 2));
      holes.addRect(QRectF(6, 7.5, 2, 6));
      holes.addEllipse(QPointF(13.5, 9), 1.3, 1.3);
      holes.addEllipse(QPointF(15.5, 12), 1.3, 1.3);
      // Subtracting cuts the cross and the two buttons out of the pad, so the background shows
      // through them.
      path = path.subtracted(holes);
      break;
    }
    case 2: {  // star
      const double pi = 3.14159265358979;
      // Ten points alternate between outer radius 9.5 and inner radius 4.0 at 36-degree steps,
      // starting straight up at -π/2.
      for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? 9.5 : 4.0;
        const double angle = -pi / 2 + i * pi / 5;
        const QPointF pt(10 + radius * std::cos(angle), 10.5 + radius * std::sin(angle));
        if (i == 0) path.moveTo(pt); else path.lineTo(pt);
      }
      path.closeSubpath();
      break;
    }
    case 3: {  // monitor
      path.addRoundedRect(QRectF(1, 2, 18, 12), 1.5, 1.5);
      QPainterPath screen;
      screen.addRect(QRectF(3, 4, 14, 8));
      // The screen is cut out first, then the stand and foot are added below it, from y 14 to
      // 18.8.
      path = path.subtracted(screen);
      path.addRect(QRectF(8.5, 14, 3, 3));
      path.addRect(QRectF(5, 17, 10, 1.8));
      break;
    }
    case 4: {  // lightning
      path.moveTo(12, 0.5); path.lineTo(3, 11.5); path.lineTo(9, 11.5);
      path.lineTo(7, 19.5); path.lineTo(17, 8); path.lineTo(11, 8); path.lineTo(13.5, 0.5);
      path.closeSubpath();
      break;
    }
    case 5: {  // globe: a ring, a meridian ring and the equator
      QPainterPath outer, inner, meridian, meridianHole, equator;
      outer.addEllipse(QPointF(10, 10), 9, 9);
      inner.addEllipse(QPointF(10, 10), 7.4, 7.4);
      meridian.addEllipse(QPointF(10, 10), 3.8, 8.2);
      meridianHole.addEllipse(QPointF(10, 10), 2.3, 7.0);
      equator.addRect(QRectF(1.5, 9.3, 17, 1.4));
      // Boolean operations give the holes their own winding: keep the path's own fill rule.
      return outer.subtracted(inner).united(meridian.subtracted(meridianHole)).united(equator);
    }
    case 6: {  // magnifier
      path.addEllipse(QPointF(8.5, 8.5), 7, 7);
      QPainterPath lens;
      lens.addEllipse(QPointF(8.5, 8.5), 4.8, 4.8);
      path = path.subtracted(lens);
      QPainterPath handle;
      handle.moveTo(12.5, 14); handle.lineTo(14, 12.5); handle.lineTo(19.5, 18); handle.lineTo(18, 19.5);
      handle.closeSubpath();
      path.addPath(handle);
      break;
    }
    default: {  // 7: arrow into a tray
      path.addRect(QRectF(8.5, 1, 3, 9));
      QPainterPath head;
      head.moveTo(4, 9); head.lineTo(16, 9); head.lineTo(10, 15); head.closeSubpath();
      path.addPath(head);
      path.addRect(QRectF(1, 14, 2, 5));
      path.addRect(QRectF(17, 14, 2, 5));
      path.addRect(QRectF(1, 17, 18, 2));
      break;
    }
  }
  // QPainterPath defaults to odd-even fill, under which overlapping added parts would cancel into
  // holes. These include the arrow's shaft and head, and the lens ring and its handle; winding
  // fill keeps them solid.
  path.setFillRule(Qt::WindingFill);
  return path;
}

QImage NavigationPicture(int index, int width, const QString& label, State state) {
  QImage image = NewImage(width, 42);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  StateBackdrop(p, QRectF(1, 1, width - 2, 40), state);
  p.save();
  // The glyph's 20-pixel box is centred, so width 78 gives an x offset of 29. Pressed moves glyph
  // and label down one pixel.
  p.translate((width - 20) / 2.0, 3 + (state == State::Pressed ? 1 : 0));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(NavGlyph(index));
  p.restore();
  // Hover and pressed labels are bold.
  p.setFont(UiFont(12, state != State::Normal));
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 24 + (state == State::Pressed ? 1 : 0), width, 16), Qt::AlignCenter, label);
  return image;
}

// BtnMax: "MAXIMUM" is shown while the window is maximized (so it carries the restore glyph),
// "RESTORE" while it is not (the maximize glyph).
QImage MaxRestorePicture(bool maximized, State state) {
  QImage image = NewImage(25, 22);
  QPainter p(&image);
  // Antialiasing off keeps the one-pixel frame lines on whole pixels.
  p.setRenderHint(QPainter::Antialiasing, false);
  StateBackdrop(p, QRectF(0, 0, 25, 22), state);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  if (maximized) {
    p.drawRect(9, 5, 8, 7);
    // The front window is filled before its frame, hiding the part of the back frame it overlaps;
    // pressed uses a different fill.
    p.fillRect(7, 8, 9, 8, state == State::Pressed ? QColor(30, 90, 160) : QColor(46, 143, 224));
    p.drawRect(7, 8, 8, 7);
    // The extra line under the top edge gives the front window a two-pixel title bar, like the one
    // drawn at y 7 below.
    p.drawLine(7, 9, 15, 9);
  } else {
    p.drawRect(7, 6, 11, 10);
    p.drawLine(7, 7, 18, 7);
  }
  return image;
}

QImage LogoPicture() {
  QImage image = NewImage(146, 26);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The emblem: a rounded square with a play triangle.
  QLinearGradient g(0, 2, 0, 24);
  g.setColorAt(0, QColor("#FFFFD45A"));
  g.setColorAt(1, QColor("#FFF39C12"));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(22, 2, 22, 22), 5, 5);
  QPainterPath play;
  play.moveTo(30, 8); play.lineTo(38, 13); play.lineTo(30, 18); play.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(play);
  p.setFont(UiFont(17, true));
  // The name is drawn first one pixel right and down in a translucent colour, then in white on
  // top, as a drop shadow.
  p.setPen(QColor(0, 40, 90, 90));
  p.drawText(QRectF(49, 1, 97, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("米沃游戏盒"));
  p.setPen(Qt::white);
  p.drawText(QRectF(48, 0, 97, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("米沃游戏盒"));
  return image;
}

}  // namespace

// The program's icon (window, tray, desktop): the logo's emblem on its own.
QImage ProgramIconPicture(int size) {
  // Drawn on a 64-unit grid and scaled, so that every size is drawn from the shapes, not resampled.
  QImage image = NewImage(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Scaling by size / 64 maps the 64-unit drawing onto any size: at 32 pixels the 60-unit square
  // becomes 30 pixels.
  p.scale(size / 64.0, size / 64.0);
  QLinearGradient g(0, 2, 0, 62);
  g.setColorAt(0, QColor("#FF3A9BE8"));
  g.setColorAt(1, QColor("#FF1F73C4"));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
  QLinearGradient y(0, 14, 0, 50);
  y.setColorAt(0, QColor("#FFFFD45A"));
  y.setColorAt(1, QColor("#FFF39C12"));
  QPainterPath play;
  play.moveTo(24, 16); play.lineTo(48, 32); play.lineTo(24, 48); play.closeSubpath();
  p.setBrush(y);
  p.drawPath(play);
  return image;
}

namespace {

QImage DefaultHeadPicture() {
  QImage image = NewImage(40, 40);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 40);
  g.setColorAt(0, QColor("#FFE8F1FA"));
  g.setColorAt(1, QColor("#FFC9DCEF"));
  // The gradient fills the whole square, so this picture has no transparent corners.
  p.fillRect(image.rect(), g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#FF8FB3D9"));
  p.drawEllipse(QPointF(20, 15), 8, 8.5);
  QPainterPath body;
  body.moveTo(4, 40);
  // The control points at y 27 lift the curve between the bottom corners into shoulders; closing
  // the path runs back along the bottom edge.
  body.cubicTo(5, 27, 35, 27, 36, 40);
  body.closeSubpath();
  p.drawPath(body);
  return image;
}

// The background of NavDownload / NavDownloaded (186 x 55); the button writes its own title.
QImage ListNavPicture(bool finished, bool down) {
  QImage image = NewImage(186, 55);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // In the down state the ground, a 4-pixel left stripe and the disc's colour change. The 1-pixel
  // line at y 54 runs along the bottom in both states.
  p.fillRect(image.rect(), down ? QColor("#FFFFFFFF") : QColor("#FFF2F2F2"));
  p.fillRect(QRect(0, 54, 186, 1), QColor("#FFE0E0E0"));
  if (down) p.fillRect(QRect(0, 0, 4, 55), QColor("#FF41C08B"));
  const QColor ink = down ? QColor("#FF41C08B") : QColor("#FFB3B3B3");
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawEllipse(QPointF(38, 27.5), 13, 13);
  p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // Finished lists get a tick, the others a downward arrow, both in white round-capped strokes.
  if (finished) {
    QPainterPath check;
    check.moveTo(32, 27.5); check.lineTo(36.5, 32); check.lineTo(44.5, 23);
    p.drawPath(check);
  } else {
    p.drawLine(QPointF(38, 21), QPointF(38, 33));
    p.drawLine(QPointF(33, 28.5), QPointF(38, 33.5));
    p.drawLine(QPointF(43, 28.5), QPointF(38, 33.5));
  }
  return image;
}

QImage SpeedModePicture(int mode) {
  QImage image = NewImage(22, 22);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor colour;
  switch (mode) {
    case 1: colour = QColor("#FF41C08B"); break;
    case 3: colour = QColor("#FF2E8FE0"); break;
    case 0: colour = QColor("#FFF39C12"); break;
    // Any mode but 0, 1 and 3, such as the 100 that DrawSkinPictures asks for, gets the forbidden
    // picture.
    default: colour = QColor("#FFE04343"); break;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(1, 1, 20, 20));
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (mode) {
    case 1:  // downloads first: a fast arrow
      p.drawLine(QPointF(11, 5.5), QPointF(11, 15.5));
      p.drawLine(QPointF(7, 11.5), QPointF(11, 15.5));
      p.drawLine(QPointF(15, 11.5), QPointF(11, 15.5));
      break;
    case 3: {  // browsing comes first: a small globe
      p.drawEllipse(QPointF(11, 11), 5.5, 5.5);
      p.drawLine(QPointF(5.5, 11), QPointF(16.5, 11));
      p.drawEllipse(QPointF(11, 11), 2.2, 5.5);
      break;
    }
    case 0:  // custom limit: a gauge
      // Qt angles are in sixteenths of a degree, so 0 to 180 * 16 draws the upper half of the
      // circle as the dial.
      p.drawArc(QRectF(5, 6, 12, 12), 0, 180 * 16);
      p.drawLine(QPointF(11, 12), QPointF(14.5, 8));
      break;
    default:  // downloads forbidden
      p.drawEllipse(QPointF(11, 11), 5.5, 5.5);
      p.drawLine(QPointF(7.2, 14.8), QPointF(14.8, 7.2));
      break;
  }
  return image;
}

// The level badge (130 x 19): a crest and a bar whose colour and stars grow with the level; the
// box writes the two-digit level at its right end.
QImage LevelPicture(int level) {
  QImage image = NewImage(130, 19);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // For example, level 35 gives tier 3, colour index 1, a bar 38 pixels wide and two stars.
  const int tier = level / 10;  // 0 .. 10
  const std::array<const char*, 4> colours = {"#FF8BC34A", "#FF29B6F6", "#FFAB47BC", "#FFFFA000"};
  // Tiers 0-2, 3-5, 6-8 and 9 or more each share a colour; the min caps the index at the last of
  // the four.
  const QColor colour(colours[static_cast<size_t>(std::min(tier / 3, 3))]);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  p.drawRoundedRect(QRectF(10, 3, 119, 13), 6.5, 6.5);
  p.setBrush(colour);
  // The filled part grows 8 pixels per tier over the dark track, from 14 at tier 0 to 94 at tier
  // 10, inside the 119-pixel track.
  p.drawRoundedRect(QRectF(10, 3, 14 + tier * 8, 13), 6.5, 6.5);
  p.setBrush(colour.darker(120));
  p.drawEllipse(QRectF(0.5, 0.5, 18, 18));
  p.setFont(UiFont(9, true));
  p.setPen(Qt::white);
  p.drawText(QRectF(0.5, 0.5, 18, 18), Qt::AlignCenter, QStringLiteral("Lv"));
  // One star per three tiers, at least one.
  const int stars = 1 + tier / 3;
  // Stars sit 11 pixels apart from x 30: level 100 gives four, at 30, 41, 52 and 63.
  for (int i = 0; i < stars; ++i) {
    const double cx = 30 + i * 11;
    const double pi = 3.14159265358979;
    QPainterPath star;
    for (int k = 0; k < 10; ++k) {
      const double r = (k % 2 == 0) ? 4.5 : 2.0;
      const double a = -pi / 2 + k * pi / 5;
      const QPointF pt(cx + r * std::cos(a), 9.8 + r * std::sin(a));
      if (k == 0) star.moveTo(pt); else star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#FFFFF59D"));
    p.drawPath(star);
  }
  return image;
}

QImage LoginBackgroundPicture() {
  QImage image = NewImage(368, 90);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient g(0, 0, 368, 90);
  g.setColorAt(0, QColor("#FF2E8FE0"));
  g.setColorAt(1, QColor("#FF41C08B"));
  p.fillRect(image.rect(), g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 28));
  // The translucent circles reach past the edges and are clipped to the image.
  p.drawEllipse(QPointF(320, 10), 70, 70);
  p.drawEllipse(QPointF(40, 95), 55, 45);
  p.setFont(UiFont(22, true));
  p.setPen(Qt::white);
  p.drawText(QRectF(24, 22, 320, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("米沃游戏盒"));
  p.setFont(UiFont(12));
  p.drawText(QRectF(26, 54, 320, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("登录岚途会员，享受更多游戏乐趣"));
  return image;
}

}  // namespace

QList<SkinPicture> DrawSkinPictures() {
  QList<SkinPicture> list;
  // Widths and labels are indexed by button number minus one; the labels are UTF-8 literals turned
  // into QString.
  const std::array<int, 7> widths = {78, 69, 69, 78, 69, 69, 92};
  const std::array<const char*, 7> labels = {"我的游戏", "推荐游戏", "单机游戏", "小游戏",
                                             "网页游戏", "搜索", "下载管理"};
  // Seven buttons in three states give 21 entries.
  for (int i = 1; i <= 7; ++i)
    for (State s : {State::Normal, State::Hover, State::Pressed})
      list.push_back({QStringLiteral("MAIN_NAVIGATION_%1%2").arg(i).arg(StateSuffix(s)),
                      NavigationPicture(i, widths[static_cast<size_t>(i - 1)],
                                        QString::fromUtf8(labels[static_cast<size_t>(i - 1)]), s),
                      true});
  // Both glyphs in all three states give six entries.
  for (bool maximized : {true, false})
    for (State s : {State::Normal, State::Hover, State::Pressed})
      list.push_back({QString(maximized ? "MAXIMUM" : "RESTORE") + StateSuffix(s),
                      MaxRestorePicture(maximized, s), true});
  list.push_back({"LOGO", LogoPicture(), true});
  // No size is passed, so the default from its declaration applies.
  list.push_back({"MAINICON", ProgramIconPicture(), true});
  list.push_back({"DEFAULT_HEAD", DefaultHeadPicture(), true});
  list.push_back({"DOWNLOAD_NAV_NORMAL", ListNavPicture(false, false), true});
  list.push_back({"DOWNLOAD_NAV_DOWN", ListNavPicture(false, true), true});
  list.push_back({"DOWNLOADED_NAV_NORMAL", ListNavPicture(true, false), true});
  list.push_back({"DOWNLOADED_NAV_DOWN", ListNavPicture(true, true), true});
  for (int mode : {0, 1, 3, 100})
    list.push_back({QStringLiteral("SPEED_MODE_%1").arg(mode), SpeedModePicture(mode), true});
  // Badges are made only for level 1 and each multiple of ten up to 100, named Level_1 to
  // Level_100. They are the only entries with the flag false.
  for (int level : {1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})
    list.push_back({QStringLiteral("Level_%1").arg(level), LevelPicture(level), false});
  list.push_back({"BG_LOGINFORM", LoginBackgroundPicture(), true});
  // The list holds 50 pictures, in the order they were added.
  return list;
}

}  // namespace mvgb::skin
