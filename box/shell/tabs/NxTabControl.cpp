/*
 * A tab strip widget. A header area holds a sliding strip of tab headers, and a content area below
 * it holds each tab's content widget, with only the selected tab's content visible. After any
 * change to the tabs, the size or the item metrics, Realign recomputes all geometry from the item
 * width, height and padding. ScrollTo clamps the strip's horizontal offset and animates it there;
 * the mouse wheel over the strip and SetItemIndex both scroll through it. The strip owns the
 * headers, and each header's content widget is reparented into the content area.
 */
#include "shell/tabs/NxTabControl.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>

#include "platform/Debug.h"
#include "shell/tabs/NxTabItem.h"

namespace mvgb::box {
namespace {

// Duration in milliseconds of one slide of the strip.
constexpr int kSlideMs = 600;

// std::lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int Round(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

TvgNxTabControl::TvgNxTabControl(QWidget* parent)
    : QWidget(parent),
      FTopBackground(new QWidget(this)),
      FSlipRectangle(new QWidget(FTopBackground)),
      FContent(new QWidget(this)) {
  setObjectName("NxTabControl");
  FTopBackground->setObjectName("TopBackground");
  FSlipRectangle->setObjectName("SlipRectangle");
  FContent->setObjectName("Content");
  // The header area clips the strip: a child widget never paints outside its parent.
  FSlipRectangle->installEventFilter(this);
  Realign();
}

TvgNxTabControl::~TvgNxTabControl() {
  // The animation is stopped so that its valueChanged handler does not move the strip while the
  // control is being torn down.
  if (FAnimation) FAnimation->stop();
  // Tabs first: each takes its content with it.
  const QList<TvgNxTabItem*> items = FItems;
  FItems.clear();
  qDeleteAll(items);
}

void TvgNxTabControl::SetItemHeight(float height) {
  FItemHeight = height;
  Realign();
}

void TvgNxTabControl::SetItemWidth(float width) {
  FItemWidth = width;
  Realign();
}

void TvgNxTabControl::SetItemPadding(const TItemPadding& padding) {
  FItemPadding = padding;
  Realign();
}

void TvgNxTabControl::AddTab(TvgNxTabItem* item) {
  // A null or already-added item is ignored.
  if (!item || FItems.contains(item)) return;
  item->setParent(FSlipRectangle);
  if (!item->Layout()) item->SetLayout(new QWidget());  // an empty content when none was set
  // Every content widget lives under the content area, where Realign sizes it and toggles its
  // visibility.
  item->Layout()->setParent(FContent);
  FItems.append(item);
  // A tab destroyed elsewhere leaves the strip.
  connect(item, &QObject::destroyed, this, [this](QObject* gone) {
    const qsizetype index = FItems.indexOf(static_cast<TvgNxTabItem*>(gone));
    if (index < 0) return;
    FItems.removeAt(index);
    // This keeps the selection in range. For example, with 3 tabs and the last one selected,
    // destroying that tab leaves index 1; an empty strip leaves -1.
    if (FItemIndex >= FItems.size()) FItemIndex = static_cast<int>(FItems.size()) - 1;
    Realign();
  });
  item->ApplyStyle();
  item->show();
  Realign();
}

int TvgNxTabControl::TabCount() const { return static_cast<int>(FItems.size()); }

TvgNxTabItem* TvgNxTabControl::Tab(int index) const {
  return index >= 0 && index < FItems.size() ? FItems.at(index) : nullptr;
}

int TvgNxTabControl::IndexOf(const TvgNxTabItem* item) const {
  return static_cast<int>(FItems.indexOf(const_cast<TvgNxTabItem*>(item)));
}

void TvgNxTabControl::DeleteTab(int index) {
  TvgNxTabItem* doomed = Tab(index);
  if (!doomed) return;
  FItems.removeAt(index);  // every later tab moves down by one
  // The destroyed handler also fires here, but the item was already removed, so it does nothing.
  delete doomed;
  // The selection stays with the tab it named; the selected tab itself gives way to the one
  // that takes its place (or the last one).
  if (FItemIndex > index) {
    --FItemIndex;
  } else if (FItemIndex == index) {
    FItemIndex = std::min(index, TabCount() - 1);
    if (TvgNxTabItem* now = Tab(FItemIndex)) now->SetIsSelected(true);
  }
  Realign();
}

void TvgNxTabControl::Realign() {
  // This flag guards against re-entry while a layout is already in progress.
  if (FRealigning) return;
  FRealigning = true;
  const int count = TabCount();
  char line[32];
  std::snprintf(line, sizeof(line), "TabCount: %d", count);
  os::OutputDebugString(line);
  // Example: item height 30 with top padding 4 and bottom padding 2 gives a 36 px header.
  const int headerHeight = Round(FItemHeight + FItemPadding.Top + FItemPadding.Bottom);
  FTopBackground->setGeometry(0, 0, width(), headerHeight);
  FContent->setGeometry(0, headerHeight, width(), std::max(0, height() - headerHeight));
  for (int i = 0; i < count; ++i) {
    TvgNxTabItem* item = Tab(i);
    // Example: item width 120 and left padding 5 put tab 0 at x 5 and tab 1 at x 130.
    item->setGeometry(Round(i * FItemWidth + (i + 1) * FItemPadding.Left), Round(FItemPadding.Top),
                      Round(FItemWidth), Round(FItemHeight));
    if (QWidget* content = item->Layout()) {
      if (content->parentWidget() != FContent) content->setParent(FContent);
      content->setGeometry(FContent->rect());
      // An index of -1 hides every content widget.
      content->setVisible(i == FItemIndex);
    }
  }
  if (count == 0) {
    if (FAnimation) FAnimation->stop();
    FScrollTarget = 0;
    FSlipRectangle->setGeometry(0, 0, 0, headerHeight);
  } else {
    // Strip width is count × (width + left padding) + right padding; for example, 3 × 125 + 5 =
    // 380.
    FSlipRectangle->resize(Round(count * FItemWidth + count * FItemPadding.Left + FItemPadding.Right),
                           headerHeight);
    ScrollTo(FScrollTarget);  // where the strip rests: keeps it inside the new bounds
  }
  FRealigning = false;
}

void TvgNxTabControl::ScrollTo(float target) {
  const float headerWidth = static_cast<float>(FTopBackground->width());
  const float stripWidth = static_cast<float>(FSlipRectangle->width());
  // The target is clamped to [-(strip - header), 0]. For example, a 300 px header with a 380 px
  // strip allows [-80, 0], and a strip that fits entirely gives 0.
  if (stripWidth <= headerWidth || target >= 0) {
    target = 0;
  } else if (target < -(stripWidth - headerWidth)) {
    target = -(stripWidth - headerWidth);
  }
  FScrollTarget = target;
  // The animation is created once, on the first scroll.
  if (!FAnimation) {
    FAnimation = new QVariantAnimation(this);
    FAnimation->setDuration(kSlideMs);
    FAnimation->setEasingCurve(QEasingCurve::OutQuad);
    connect(FAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& x) { FSlipRectangle->move(Round(x.toFloat()), 0); });
  }
  FAnimation->stop();
  // A running slide is stopped first; if the strip already sits at the rounded target, no new
  // slide starts.
  if (FSlipRectangle->x() == Round(target)) return;
  FAnimation->setStartValue(static_cast<float>(FSlipRectangle->x()));
  FAnimation->setEndValue(target);
  FAnimation->start();
}

void TvgNxTabControl::SetItemIndex(int index) {
  // An invalid index or the current one changes nothing and emits no OnChange.
  if (index < 0 || index >= TabCount() || index == FItemIndex) return;
  if (TvgNxTabItem* old = Tab(FItemIndex)) old->SetIsSelected(false);
  FItemIndex = index;
  // Realign runs after FItemIndex changes, so that it shows the new tab's content and hides the
  // old one.
  Realign();
  TvgNxTabItem* item = Tab(index);
  item->SetIsSelected(true);
  // Bring the new header into the header area.
  const float left = FScrollTarget + static_cast<float>(item->x());
  const float right = left + static_cast<float>(item->width());
  const float headerWidth = static_cast<float>(FTopBackground->width());
  if (left < 0)
    ScrollTo(FScrollTarget - left + FItemPadding.Left);
  else if (right > headerWidth)
    ScrollTo(FScrollTarget - (right - headerWidth) - FItemPadding.Right);
  emit OnChange();
}

void TvgNxTabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Realign();
}

void TvgNxTabControl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  emit Moved();
}

bool TvgNxTabControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSlipRectangle && event->type() == QEvent::Wheel) {
    const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
    // Vertical delta is used when present, otherwise horizontal. One notch of +120 lowers the
    // target by 240 px, and ScrollTo then clamps it.
    ScrollTo(FScrollTarget - 2.0f * static_cast<float>(delta.y() != 0 ? delta.y() : delta.x()));
    event->accept();
    // The wheel event is consumed here, so it reaches neither the strip nor its parents.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TvgNxTabControl::paintEvent(QPaintEvent*) {
  // Only the backgrounds are painted here: a gradient behind the header area and white behind the
  // content area. Child widgets paint over them.
  QPainter p(this);
  const QRect header = FTopBackground->geometry();
  QLinearGradient fill(0, header.top(), 0, header.bottom());
  fill.setColorAt(0, QColor("#FF3A95E0"));
  fill.setColorAt(1, QColor("#FF2784D7"));
  p.fillRect(header, fill);
  p.fillRect(FContent->geometry(), Qt::white);
}

}  // namespace mvgb::box
