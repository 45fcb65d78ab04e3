#pragma once
// TvgNxTabItem: one tab of TvgNxTabControl. The item itself is the tab header (title part "Text");
// its content (`Layout`) lives in the control's content area and is shown while the tab is
// selected. A left press on the header selects the tab.
//
// Styles: "NxTabItemStyle" (the box's tabs) draws a header that turns white when selected, a title
// that turns from white to black, and a 10 x 10 close button, the part "CloseButtonStyle", which
// the main window wires itself. Any other style has a generic close part "Close" that
// `ShowCloseButton` shows and whose click raises OnCloseClick.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace mvgb::box {

class TvgNxTabItem : public QWidget {
  Q_OBJECT
 public:
  explicit TvgNxTabItem(const QString& styleLookup = QString(), QWidget* parent = nullptr);
  ~TvgNxTabItem() override;

  const QString& Text() const { return FText; }
  void SetText(const QString& text);
  const QFont& Font() const { return FFont; }
  void SetFont(const QFont& font);
  const QColor& FontFill() const { return FFontFill; }
  void SetFontFill(const QColor& fill);
  bool ShowCloseButton() const { return FShowCloseButton; }
  void SetShowCloseButton(bool show);
  bool IsSelected() const { return FIsSelected; }
  /// The tab's content; cleared when that object is destroyed elsewhere.
  QWidget* Layout() const { return FLayout; }
  void SetLayout(QWidget* content);
  const QString& StyleLookup() const { return FStyleLookup; }

  /// A named part of the applied style ("Text", "Close", "CloseButtonStyle"), or null.
  QWidget* FindStyleResource(const QString& name) const;
  /// Builds the style's parts once (done at the first show when nobody asked earlier) and raises
  /// OnApplyStyleLookup.
  void ApplyStyle();

 signals:
  void OnCloseClick();
  /// The style was applied: its parts can be looked up now.
  void OnApplyStyleLookup();

 protected:
  friend class TvgNxTabControl;
  /// Set by the tab control only.
  void SetIsSelected(bool selected);

  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ApplyTextStyle();
  void PlaceParts();

  QString FStyleLookup;
  QString FText;
  QFont FFont;
  QColor FFontFill{0, 0, 0, 0xFF};  // opaque black, #FF000000
  bool FShowCloseButton = false;
  bool FIsSelected = false;
  bool FStyled = false;
  QPointer<QWidget> FLayout;
  QLabel* FTextPart = nullptr;
  QAbstractButton* FClosePart = nullptr;  // "Close" or "CloseButtonStyle"
};

}  // namespace mvgb::box
