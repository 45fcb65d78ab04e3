#include "shell/tabs/TabItem.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

#include "shell/tabs/GameHost.h"
#include "shell/tabs/GameWindowOps.h"

namespace mvgb::box {

TTabItem::TTabItem(const QString& title, const QString& address, int32_t kind)
    : TvgNxTabItem("NxTabItemStyle"), Kind(kind), Address(address) {
  SetText(title);
  SetShowCloseButton(true);
  // The content fills the tab's page area; the panel fills the content and so is shown exactly
  // while the content is.
  auto* content = new QWidget();
  content->setObjectName("TabContent");
  auto* fill = new QVBoxLayout(content);
  fill->setContentsMargins(0, 0, 0, 0);
  Panel = new QWidget(content);
  Panel->setObjectName("Panel");
  // A game window needs the panel as a native window, but its ancestors must stay drawn by the
  // main window: the browsers make the main window compose through the GPU interface, which
  // leaves native child windows unpainted (the tab strip, once native, would never be redrawn).
  Panel->setAttribute(Qt::WA_DontCreateNativeAncestors);
  fill->addWidget(Panel);
  SetLayout(content);
}

TTabItem::~TTabItem() { CloseGameWindow(); }

void TTabItem::CloseGameWindow() {
  // The host's end may not have been seen yet: checked here, as the id may belong to another
  // program by now.
  if (GameHost != 0 && !IsRunningGameHost(GameHost)) GameWindow = 0;
  if (GameWindow == 0) return;
  // Out of the panel first: an X window goes away with its parent, and the panel goes away with
  // the tab or the box, before the game's program has handled the close request.
  ReleaseWindowToRoot(GameWindow);
  RequestWindowClose(GameWindow);
}

void TTabItem::SetExeSize() {
  if (GameHost != 0 && !IsRunningGameHost(GameHost)) GameWindow = 0;
  if (GameWindow == 0) return;
  Panel->winId();  // the panel's native window exists from now on (the game window's parent)
  // A resize of the content may not have reached the panel yet: lay it out now.
  if (Layout() && Layout()->layout()) Layout()->layout()->activate();
  // The panel's size in device pixels, read here: the X server may not know a window this
  // thread's toolkit connection has only just asked for.
  const qreal ratio = Panel->devicePixelRatioF();
  const auto width = static_cast<uint32_t>(Panel->width() * ratio);
  const auto height = static_cast<uint32_t>(Panel->height() * ratio);
  // Fitted here, in order: sizes sent from threads of their own could reach the server out of
  // order during a drag and leave the game at an older size.
  FitWindowToParent(GameWindow, width, height);
}

void TTabItem::PlaceNativePanel() {
  QWindow* window = Panel->internalWinId() ? Panel->windowHandle() : nullptr;
  QWidget* nativeParent = Panel->nativeParentWidget();
  if (!window || !nativeParent) return;
  window->setGeometry(QRect(Panel->mapTo(nativeParent, QPoint(0, 0)), Panel->size()));
}

}  // namespace mvgb::box
