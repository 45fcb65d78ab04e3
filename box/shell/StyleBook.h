#pragma once
// The style book MyStyle: the named colours and pictures the windows look up, the control styles
// (a style sheet), and the font that stands in for "微软雅黑". Every window of the box applies it.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QWidget;

namespace mvgb::box {

class TStyleBook;

/// A window that takes named entries from the style book when it is applied.
class IStyleClient {
 public:
  virtual ~IStyleClient() = default;
  virtual void RootApplyResource(const TStyleBook& style) = 0;
};

class TStyleBook {
 public:
  /// A solid brush entry's colour ("BgStrokeColor"); invalid colour when unknown.
  QColor Color(const QString& name) const;
  /// A brush entry ("BgFillColor" is a vertical gradient over the filled shape); NoBrush when unknown.
  QBrush Brush(const QString& name) const;
  /// A picture entry ("MainFormBG"); null when unknown.
  QPixmap Picture(const QString& name) const;
  /// The control styles as a style sheet.
  const QString& StyleSheet() const;
  /// The box's user-interface font at a pixel size ("微软雅黑", which maps to an installed CJK font).
  static QFont UiFont(int pixelSize, bool bold = false);
  /// Makes "微软雅黑" resolve to the installed CJK font and sets the application font.
  static void InstallFonts();
  /// Applies the style to a window (or to the part of a window that holds standard controls):
  /// the control styles, then RootApplyResource when it is a style client.
  void Apply(QWidget* window) const;
};

/// Gives a text control its text colour (through the palette: cheaper than a style sheet).
void SetTextColour(QWidget* control, const QColor& colour);

/// The box's one style book.
const TStyleBook& MyStyle();

}  // namespace mvgb::box
