#pragma once
// The box's drawn buttons: picture buttons with normal, hover and pressed pictures (navigation,
// BtnMax, the list buttons), the glyph buttons of the title area, and the dialogs' close button.
#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class QLabel;

namespace mvgb::box {

class TPictureButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TPictureButton(const QString& objectName, QWidget* parent = nullptr);
  enum class State { Normal, Hover, Pressed };
  /// The picture of a state (for TResource::LoadPicture).
  QPixmap& Picture(State state);
  /// Gives the three states the pictures "<base>", "<base>_HOVER", "<base>_PRESSED": the
  /// built-in ones, then the skin's.
  void LoadPictures(const QString& base);
  /// As above with explicit names (hover or pressed may repeat a name).
  void LoadPictures(const QString& normal, const QString& hover, const QString& pressed);
  /// The names of the pictures last loaded (normal, hover, pressed).
  QStringList PictureNames() const { return FNames; }
  /// A caption label over the pictures (left edge at `left`), coloured `rest`, or `active` while
  /// the button is hovered or pressed.
  QLabel* AddCaption(const QString& objectName, const QString& text, const QFont& font, const QColor& rest,
                     const QColor& active, int left);
  /// Keeps the button drawn pressed (a list button while its list is shown).
  void SetStaysDown(bool down);
  bool StaysDown() const { return FStaysDown; }
  State CurrentState() const;
  QSize sizeHint() const override;
 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
 private:
  QPixmap FPictures[3];
  void UpdateCaption();
  QStringList FNames;
  QLabel* FCaption = nullptr;
  QColor FCaptionRest;
  QColor FCaptionActive;
  int FCaptionActiveNow = -1;
  bool FStaysDown = false;  // -1: not coloured yet
};

/// A drawn push button: raised (a small light button with a blue text) or flat (transparent,
/// a light highlight under the mouse; its content are child controls).
class TTextButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Look { Raised, Flat };
  TTextButton(const QString& objectName, const QString& text, Look look, QWidget* parent = nullptr);
 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
 private:
  Look FLook;
};

/// The small buttons of the title area: options, minimize, close.
class TGlyphButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Glyph { Options, Minimize, Close };
  TGlyphButton(const QString& objectName, Glyph glyph, QWidget* parent = nullptr);
 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
 private:
  Glyph FGlyph;
};

/// "CloseButtonStyle": a 20 x 20 gradient square with a white cross that turns red under the mouse.
class TCloseButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TCloseButton(const QString& objectName, QWidget* parent = nullptr);
 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

}  // namespace mvgb::box
