#include "PlayGameWindow.h"

#include <QGuiApplication>
#include <QUrl>
#include <QWebEngineSettings>
#include <xcb/xcb.h>

#include <cstdlib>

#include "channel/PageApiChannel.h"
#include "text/Json.h"

namespace mvgb::gamehost {
namespace {

/// Makes sure the X server has created and mapped the window before the box learns its id:
/// the toolkit's requests are flushed and answered by one round trip on its own connection.
void SyncWithXServer() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

TPlayGameWindow::TPlayGameWindow(const QString& title, const QString& url) : FTitle(title), FUrl(url) {
  setWindowTitle(title);
  setContextMenuPolicy(Qt::NoContextMenu);
  page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  resize(800, 600);
}

bool TPlayGameWindow::ShowAndAnnounce() {
  load(QUrl(FUrl));
  show();
  const auto window = static_cast<uint64_t>(winId());
  SyncWithXServer();
  const std::optional<os::WindowHandle> box = channel::FindBoxWindow();
  if (!box) return false;
  text::Json info = text::Json::object();
  info["apiName"] = "PlayGame.Info";
  info["hwnd"] = window;
  info["title"] = FTitle.toStdString();
  info["url"] = FUrl.toStdString();
  if (!channel::SendToBox(*box, text::WriteCompact(info))) return false;
  // The box has its tab now; it takes the window in.
  text::Json embed = text::Json::object();
  embed["apiName"] = "PlayGame.Embed";
  embed["hwnd"] = window;
  return channel::SendToBox(*box, text::WriteCompact(embed));
}

}  // namespace mvgb::gamehost
