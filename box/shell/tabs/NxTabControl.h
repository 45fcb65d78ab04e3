#pragma once
// TvgNxTabControl: the box's own tab control. Tab headers sit side by side on a strip
// ("SlipRectangle") inside the header area ("TopBackground"), which clips them; the strip slides
// horizontally (0.6 s, quadratic ease-out) when the selected header lies outside the area or the
// mouse wheel turns over it. The selected tab's content fills the area below ("Content").
#include <QList>
#include <QWidget>

class QVariantAnimation;

namespace mvgb::box {

class TvgNxTabItem;

/// Left, top, right and bottom distances around every tab header.
struct TItemPadding {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
};

class TvgNxTabControl : public QWidget {
  Q_OBJECT
 public:
  explicit TvgNxTabControl(QWidget* parent = nullptr);
  ~TvgNxTabControl() override;

  int ItemIndex() const { return FItemIndex; }
  /// Selects a tab: ignored when out of range or unchanged; raises OnChange.
  void SetItemIndex(int index);
  float ItemHeight() const { return FItemHeight; }
  void SetItemHeight(float height);
  float ItemWidth() const { return FItemWidth; }
  void SetItemWidth(float width);
  const TItemPadding& ItemPadding() const { return FItemPadding; }
  void SetItemPadding(const TItemPadding& padding);

  /// Appends a tab (the control takes ownership) and realigns.
  void AddTab(TvgNxTabItem* item);
  int TabCount() const;
  /// The tab at a strip index, or null.
  TvgNxTabItem* Tab(int index) const;
  /// The strip index of a tab, -1 when it is not one of this control's.
  int IndexOf(const TvgNxTabItem* item) const;
  /// Destroys the tab at the index, renumbers the later ones and realigns; nothing without one.
  void DeleteTab(int index);

  /// Lays out header area, strip, headers and contents (see the class comment).
  void Realign();
  /// Slides the strip to x = target, kept within [-(strip width - header width), 0].
  void ScrollTo(float target);
  /// Where the strip rests once its slide (if any) has ended.
  float ScrollTarget() const { return FScrollTarget; }

  // The style parts.
  QWidget* TopBackground() const { return FTopBackground; }
  QWidget* SlipRectangle() const { return FSlipRectangle; }
  QWidget* Content() const { return FContent; }

 signals:
  /// OnChange: raised after the selection changed.
  void OnChange();
  /// The control moved inside its parent (the main window parks it while another layer shows).
  void Moved();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* FTopBackground;
  QWidget* FSlipRectangle;
  QWidget* FContent;
  QList<TvgNxTabItem*> FItems;  // strip order: the index of a tab is its place here
  QVariantAnimation* FAnimation = nullptr;  // created at the first slide
  int FItemIndex = -1;
  float FItemHeight = 28;
  float FItemWidth = 127;
  TItemPadding FItemPadding{4, 0, 4, 0};
  float FScrollTarget = 0;
  bool FRealigning = false;
};

}  // namespace mvgb::box
