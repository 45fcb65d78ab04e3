#include "shell/tabs/TabItem.h"

#include <QVBoxLayout>
#include <QWebEngineView>
#include <thread>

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
  fill->addWidget(Panel);
  SetLayout(content);
}

TTabItem::~TTabItem() { CloseGameWindow(); }

void TTabItem::CloseGameWindow() {
  if (GameWindow != 0) RequestWindowClose(GameWindow);
}

void TTabItem::SetExeSize() {
  if (GameWindow == 0) return;
  const uint64_t panel = Panel->winId();  // creates the native window when it does not exist yet
  const uint64_t game = GameWindow;
  std::thread([panel, game] { FitWindowToParent(game, panel); }).detach();
}

}  // namespace mvgb::box
