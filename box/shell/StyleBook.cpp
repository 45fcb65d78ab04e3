/*
 * Builds the box's look in code. Named colour, brush and picture entries are answered by string
 * comparison. One style sheet covers the standard controls, and the UI font family is mapped onto
 * an installed CJK font. MyStyle hands out one shared book. Apply puts the sheet on a window and
 * then lets a window that implements IStyleClient fetch its named entries through
 * RootApplyResource. InstallFonts sets the family substitution and the application-wide font.
 */
#include "shell/StyleBook.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace mvgb::box {
namespace {

constexpr const char* kUiFamily = "微软雅黑";
constexpr const char* kInstalledCjkFamily = "Noto Sans CJK SC";

QPixmap DrawMainFormBackground() {
  // The top bar: a blue gradient with a light line at the top edge. Drawn narrow and stretched.
  QPixmap picture(8, 48);
  QPainter p(&picture);
  QLinearGradient g(0, 0, 0, 48);
  g.setColorAt(0, QColor("#FF3A9BE8"));
  g.setColorAt(1, QColor("#FF1F73C4"));
  p.fillRect(picture.rect(), g);
  // The top row is white at alpha 70 of 255, so the gradient shows through as a lighter line. Row
  // 47 gets a darker blue edge.
  p.fillRect(0, 0, 8, 1, QColor(255, 255, 255, 70));
  p.fillRect(0, 47, 8, 1, QColor("#FF1A64AD"));
  return picture;
}

// The control styles ("ButtonStyle", "listboxstyle", "ScrollBarStyle", "CheckBoxStyle",
// "textboxstyle", "radiobuttonstyle", "progressbarstyle", ...) as one style sheet.
const char* kControlStyles = R"(
QPushButton {
  color: #333333; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:1 #E8E8E8);
  border: 1px solid #B5B5B5; border-radius: 3px; padding: 2px 8px;
}
QPushButton:hover { border-color: #2784D7; background: #F2F8FE; }
QPushButton:pressed { background: #DDEBF8; }
QPushButton:disabled { color: #A0A0A0; }
QListWidget, QListView { background: #FFFFFF; border: none; outline: none; }
QScrollBar:vertical { background: #F0F0F0; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #C8C8C8; border-radius: 4px; min-height: 24px; margin: 1px; }
QScrollBar::handle:vertical:hover { background: #A8A8A8; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar:horizontal { background: #F0F0F0; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #C8C8C8; border-radius: 4px; min-width: 24px; margin: 1px; }
QLineEdit { border: 1px solid #C8C8C8; border-radius: 2px; padding: 2px 4px; background: #FFFFFF; color: #333333; }
QLineEdit:focus { border-color: #2784D7; }
QLineEdit:disabled { background: #F4F4F4; color: #A0A0A0; }
QCheckBox, QRadioButton { color: #333333; }
QProgressBar { border: 1px solid #D0D0D0; border-radius: 3px; background: #F0F0F0; text-align: center; height: 8px; }
QProgressBar::chunk { background: #41C08B; border-radius: 2px; }
QMenu { background: #FFFFFF; border: 1px solid #A7A7A7; padding: 3px 0; }
QMenu::item { padding: 4px 24px 4px 20px; color: #333333; }
QMenu::item:selected { background: #2E8FE0; color: #FFFFFF; }
QMenu::separator { height: 1px; background: #E0E0E0; margin: 3px 6px; }
)";

}  // namespace

QColor TStyleBook::Color(const QString& name) const {
  // Only this one name is known. Any other name returns an invalid QColor, which callers can test
  // with isValid().
  if (name == "BgStrokeColor") return QColor("#FFA7A7A7");
  return {};
}

QBrush TStyleBook::Brush(const QString& name) const {
  if (name == "BgStrokeColor") return QBrush(Color(name));
  if (name == "BgFillColor") {
    // In ObjectMode the 0..1 coordinates map to the bounding box of whatever shape is filled, so
    // the same brush runs top to bottom over a small control or a whole panel.
    QLinearGradient g(0, 0, 0, 1);
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, QColor("#FFF5F5F5"));
    g.setColorAt(1, QColor("#FFECECEC"));
    return QBrush(g);
  }
  return QBrush(Qt::NoBrush);
}

QPixmap TStyleBook::Picture(const QString& name) const {
  if (name == "MainFormBG") {
    // Drawn once, on the first request, and returned by value afterwards. Like any QPixmap, it
    // needs the application object to exist by that first call.
    static const QPixmap picture = DrawMainFormBackground();
    return picture;
  }
  return {};
}

const QString& TStyleBook::StyleSheet() const {
  // Converted from UTF-8 once. The returned reference stays valid for the rest of the program.
  static const QString sheet = QString::fromUtf8(kControlStyles);
  return sheet;
}

QFont TStyleBook::UiFont(int pixelSize, bool bold) {
  QFont font(QString::fromUtf8(kUiFamily));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

void TStyleBook::InstallFonts() {
  // When the UI family is not installed, font matching falls back to the installed CJK family, so
  // UiFont fonts can render Chinese text. The application font then becomes 12 pixels of that
  // family.
  QFont::insertSubstitution(QString::fromUtf8(kUiFamily), QString::fromUtf8(kInstalledCjkFamily));
  QApplication::setFont(UiFont(12));
}

void TStyleBook::Apply(QWidget* window) const {
  if (!window) return;
  window->setStyleSheet(StyleSheet());
  // The sheet is set first, so RootApplyResource runs with it already in place. A window that is
  // not a style client gets only the sheet.
  if (auto* client = dynamic_cast<IStyleClient*>(window)) client->RootApplyResource(*this);
}

void SetTextColour(QWidget* control, const QColor& colour) {
  QPalette palette = control->palette();
  // WindowText colours labels and ButtonText colours buttons, so one call serves both kinds of
  // control.
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::ButtonText, colour);
  control->setPalette(palette);
}

const TStyleBook& MyStyle() {
  // A function-local static, created on the first call and shared by every caller.
  static const TStyleBook style;
  return style;
}

}  // namespace mvgb::box
