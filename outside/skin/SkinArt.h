#pragma once
// The artwork of the skin: every named picture the box asks for, drawn with QPainter.
#include <QImage>
#include <QList>
#include <QString>

namespace mvgb::skin {

struct SkinPicture {
  QString name;     // the name the box looks pictures up by ("MAIN_NAVIGATION_1_HOVER")
  QImage image;
  bool builtIn;     // also built into the box as its design-time picture
};

/// The font family that stands in for "微软雅黑" on this platform.
inline constexpr const char* kUiFontFamily = "Noto Sans CJK SC";

/// Draws every picture of the skin.
QList<SkinPicture> DrawSkinPictures();
/// The program's icon (the logo) at `size` x `size` pixels: "MAINICON" at 64, and the desktop's
/// application icon at its theme sizes.
QImage ProgramIconPicture(int size = 64);

}  // namespace mvgb::skin
