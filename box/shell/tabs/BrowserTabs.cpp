#include "shell/tabs/BrowserTabs.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>

#include "platform/Process.h"
#include "shell/MainForm.h"
#include "shell/ProductFolders.h"
#include "shell/tabs/BoxWebPage.h"
#include "shell/tabs/GameHost.h"
#include "shell/tabs/GameWindowOps.h"
#include "shell/tabs/NxTabControl.h"
#include "shell/tabs/TabItem.h"

namespace mvgb::box {
namespace {

constexpr const char* kLostConnectPage = "lostconnect.html";
/// How long the box's end waits for its game hosts to close their windows.
constexpr int kHostsEndMs = 5000;

/// Browser games run in the game host, a process of their own, not in a browser tab.
bool IsHostedGame(const QString& type) {
  return type.compare("FlashGame", Qt::CaseInsensitive) == 0 || type.compare("WebGame", Qt::CaseInsensitive) == 0;
}

/// Addresses as the tab list keeps them: a local file path is an address too.
QUrl AddressUrl(const QString& address) { return QUrl::fromUserInput(address.trimmed()); }

}  // namespace

TBrowserTabs::TBrowserTabs() : FControl(new TvgNxTabControl()), FStartGameHost(&StartGameHost) {
  FControl->SetItemHeight(28);
  FControl->SetItemWidth(127);
  FControl->SetItemPadding({4, 0, 4, 0});
  // A game tab's native panel lies outside the toolkit's own moves: it follows the control.
  QObject::connect(FControl, &TvgNxTabControl::Moved, FControl, [this] {
    for (int i = 0; i < FControl->TabCount(); ++i)
      if (auto* tab = qobject_cast<TTabItem*>(FControl->Tab(i))) tab->PlaceNativePanel();
  });
}

TBrowserTabs::~TBrowserTabs() {
  // A control that never found a parent is still ours.
  if (FControl && !FControl->parent()) delete FControl.data();
}

void TBrowserTabs::Attach(TMainForm& form) {
  FForm = &form;
  QObject::connect(FControl, &TvgNxTabControl::OnChange, &form, [&form] { form.GameTabControlChange(); });
}

QWidget* TBrowserTabs::TabControl() { return FControl; }

void TBrowserTabs::ApplyStyle() {
  for (int i = 0; i < FControl->TabCount(); ++i) FControl->Tab(i)->ApplyStyle();
  FControl->Realign();
}

TTabItem* TBrowserTabs::OpenTabItem(const QString& type, int kind, const QString& address, const QString& title,
                                    bool* hostStarted) {
  const int count = FControl->TabCount();
  if (kind <= 0) {
    for (int i = 0; i < count; ++i) {
      auto* tab = qobject_cast<TTabItem*>(FControl->Tab(i));
      if (!tab || tab->Address.compare(address, Qt::CaseInsensitive) != 0) continue;
      if (tab->Browser) {
        tab->SetText(title);
        tab->Address = address;
        Navigate(tab->Browser, address);  // the same address again: a reload
      }
      FControl->SetItemIndex(i);
      return tab;
    }
  } else {
    for (int i = 0; i < count; ++i) {
      auto* tab = qobject_cast<TTabItem*>(FControl->Tab(i));
      if (!tab || tab->Kind != kind) continue;
      if (tab->Address.compare(address, Qt::CaseInsensitive) != 0) {
        tab->SetText(title);
        tab->Address = address;
        if (tab->Browser) Navigate(tab->Browser, address);
      }
      FControl->SetItemIndex(i);
      return tab;
    }
  }
  if (IsHostedGame(type)) {
    const bool started = FStartGameHost && FStartGameHost(title, address);
    if (hostStarted) *hostStarted = started;
    return nullptr;
  }
  TTabItem* tab = NewTab(title, address, kind);
  auto* browser = new QWebEngineView(tab->Panel);
  browser->setPage(new TBoxWebPage(TTrustedOrigins::FromDeployment(), browser));
  auto* fill = new QVBoxLayout(tab->Panel);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(browser);
  ConfigureBrowser(browser);
  tab->Browser = browser;
  Navigate(browser, address);
  if (kind == 1) FHomeBrowser = browser;
  tab->Panel->show();
  FControl->SetItemIndex(FControl->IndexOf(tab));
  return tab;
}

bool TBrowserTabs::OpenTab(const QString& type, int kind, const QString& address, const QString& title) {
  bool hostStarted = false;
  // A game's host gets the address as the browser tabs load theirs: without surrounding spaces.
  const QString used = IsHostedGame(type) ? address.trimmed() : address;
  return OpenTabItem(type, kind, used, title, &hostStarted) != nullptr || hostStarted;
}

TTabItem* TBrowserTabs::NewTab(const QString& title, const QString& address, int kind) {
  // The panel is not hidden on its own: it is shown exactly while the tab's content is, also for a
  // hosted game's tab, which gets no browser.
  auto* tab = new TTabItem(title, address, kind);
  // The close button is the style's part "CloseButtonStyle"; it closes the tab it belongs to.
  QObject::connect(tab, &TvgNxTabItem::OnApplyStyleLookup, tab, [this, tab] {
    if (auto* button = qobject_cast<QAbstractButton*>(tab->FindStyleResource("CloseButtonStyle")))
      QObject::connect(button, &QAbstractButton::clicked, tab, [this, tab] { CloseTab(tab); }, Qt::QueuedConnection);
  });
  FControl->AddTab(tab);
  return tab;
}

bool TBrowserTabs::OpenGameTab(uint64_t window, const QString& title, const QString& address, int32_t host) {
  return OpenGameTabItem(window, title, address, host) != nullptr;
}

namespace {

/// Whether `window` is one of the box's own windows or lies inside one (a part of the main window
/// must never be moved into a tab). A game window the box holds sits inside a tab too: its tab is
/// looked for before this check.
bool IsOwnWindow(uint64_t window) {
  const QWindowList windows = QGuiApplication::topLevelWindows();
  std::vector<uint64_t> own;
  for (QWindow* w : windows)
    if (w->handle() && w->type() != Qt::ForeignWindow) own.push_back(w->winId());
  const auto isOwn = [&own](uint64_t id) { return std::ranges::find(own, id) != own.end(); };
  return isOwn(window) || std::ranges::any_of(WindowAncestors(window), isOwn);
}

/// Lets the tab go of its window id once its host process has ended: the X server may then give
/// the id to another program's window, which the tab must never move or close.
void ReleaseWhenHostEnds(TTabItem* tab, int32_t host) {
  const int watch = os::WatchProcessEnd(host);
  if (watch < 0) {
    tab->GameWindow = 0;  // ended already
    return;
  }
  auto* notifier = new QSocketNotifier(watch, QSocketNotifier::Read, tab);
  QObject::connect(notifier, &QObject::destroyed, [watch] { ::close(watch); });
  QObject::connect(notifier, &QSocketNotifier::activated, tab, [tab, notifier, host] {
    if (tab->GameHost == host) {
      tab->GameWindow = 0;
      // The host's windows went with its connection; the container goes now, while no other
      // program can have the id yet.
      delete tab->Panel->findChild<QWidget*>("GameContainer");
    }
    notifier->setEnabled(false);
    notifier->deleteLater();
  });
}

}  // namespace

TTabItem* TBrowserTabs::OpenGameTabItem(uint64_t window, const QString& title, const QString& address, int32_t host) {
  // No window (the id missing or no X11 id): nothing to take in, so no tab.
  if (window == 0) return nullptr;
  // Any process of the user reaches the box's channel: only a host this box started hands it a
  // window, and only that host's own, never one of the box's.
  if (!IsRunningGameHost(host) || WindowProcessId(window) != static_cast<uint32_t>(host)) return nullptr;
  // The host announced this window before: its tab comes to the front, no second tab.
  for (int i = 0; i < FControl->TabCount(); ++i) {
    auto* held = qobject_cast<TTabItem*>(FControl->Tab(i));
    if (!held || held->GameWindow != window || held->GameHost != host) continue;
    FControl->SetItemIndex(i);
    return held;
  }
  if (IsOwnWindow(window)) return nullptr;
  // The X server gives an id to one window at a time: an older tab holding this id held a window
  // that is gone (its host ended and the id went to the new host). That tab lets go of it, so the
  // new window is embedded in the new tab and closing the old tab does not close the new game.
  for (int i = 0; i < FControl->TabCount() && window != 0; ++i) {
    auto* old = qobject_cast<TTabItem*>(FControl->Tab(i));
    if (!old || old->GameWindow != window) continue;
    old->GameWindow = 0;
    if (QWidget* stale = old->Panel->findChild<QWidget*>("GameContainer")) {
      // Out of the old container first: its native window takes its children with it.
      ReleaseWindowToRoot(window);
      delete stale;
    }
  }
  TTabItem* tab = NewTab(title, address, 0);
  tab->GameWindow = window;
  tab->GameHost = host;
  ReleaseWhenHostEnds(tab, host);
  return tab;
}

bool TBrowserTabs::AttachGameWindow(uint64_t window, int32_t host) {
  if (window == 0) return false;  // no window: the browser tabs hold 0 too
  TTabItem* tab = nullptr;
  for (int i = 0; i < FControl->TabCount() && !tab; ++i) {
    auto* item = qobject_cast<TTabItem*>(FControl->Tab(i));
    if (item && item->GameWindow == window && item->GameHost == host) tab = item;
  }
  if (!tab || !IsRunningGameHost(host)) return false;
  if (tab->Panel->findChild<QWidget*>("GameContainer")) return true;  // taken in already
  QWindow* game = QWindow::fromWinId(static_cast<WId>(window));
  if (!game) return false;
  // The container fills the panel with a native window of its own, which becomes the game
  // window's parent (without one the game window would go into the main window's top level); it
  // hides the game window with the panel.
  tab->Panel->winId();  // the panel's own native window first: the container goes inside it
  QWidget* container = QWidget::createWindowContainer(game, tab->Panel);
  container->setObjectName("GameContainer");
  container->setAttribute(Qt::WA_DontCreateNativeAncestors);
  container->winId();
  auto* fill = new QVBoxLayout(tab->Panel);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(container);
  tab->Panel->show();
  container->show();  // takes the game window in now, before it is fitted
  tab->SetExeSize();
  FControl->SetItemIndex(FControl->IndexOf(tab));
  return true;
}

void TBrowserTabs::CloseTab(TTabItem* tab) {
  if (!tab || tab->Kind == 1 || tab->Kind == 2) return;
  const int count = FControl->TabCount();
  const int index = FControl->IndexOf(tab);
  if (count <= 1 || index < 0) return;
  FControl->SetItemIndex(index == 0 ? 1 : index - 1);
  FControl->DeleteTab(FControl->IndexOf(tab));
}

void TBrowserTabs::ConfigureBrowser(QWebEngineView* browser) {
  browser->setContextMenuPolicy(Qt::NoContextMenu);
  QWebEngineSettings* settings = browser->page()->settings();
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  browser->setStyleSheet("border: none");
  if (auto* page = qobject_cast<TBoxWebPage*>(browser->page())) {
    QPointer<QWebEngineView> guarded(browser);
    QObject::connect(page, &TBoxWebPage::NavigateError, browser, [this, guarded](const QUrl& url, int) {
      if (guarded) WBNavigateError(guarded, url);
    });
  }
}

QString TBrowserTabs::LocalHomePage() {
  return QString::fromStdString(ProgramDir()) + "html/index/my/index.html";
}

void TBrowserTabs::WBNavigateError(QWebEngineView* browser, const QUrl& url) {
  // The engine's error page is switched off (ConfigureBrowser); only the fallback remains.
  // A failed fallback starts nothing more.
  if (url.scheme() == "res" || url == QUrl::fromLocalFile(LocalHomePage())) return;
  if (browser == FHomeBrowser) {
    browser->load(QUrl::fromLocalFile(LocalHomePage()));
    return;
  }
  // The page's button opens the failed address again: it travels along as the query "url".
  const QByteArray failed = QUrl::toPercentEncoding(url.toString(QUrl::FullyEncoded));
  ShowResourcePage(browser, kLostConnectPage, "url=" + QString::fromLatin1(failed));
}

void TBrowserTabs::RefreshHome() {
  if (FHomeBrowser) FHomeBrowser->page()->runJavaScript("init()");
}

void TBrowserTabs::FitGameWindows() {
  for (int i = 0; i < FControl->TabCount(); ++i)
    if (auto* tab = qobject_cast<TTabItem*>(FControl->Tab(i))) tab->SetExeSize();
}

void TBrowserTabs::CloseGameWindows() {
  for (int i = 0; FControl && i < FControl->TabCount(); ++i)
    if (auto* tab = qobject_cast<TTabItem*>(FControl->Tab(i))) tab->CloseGameWindow();
  // The hosts end with the box, also those whose window no tab holds: the box asks each to end and
  // waits for them, so that none outlives it.
  EndGameHosts(kHostsEndMs);
}

TTabItem* TBrowserTabs::TabOf(const QWebEngineView* browser) const {
  for (int i = 0; i < FControl->TabCount(); ++i) {
    auto* tab = qobject_cast<TTabItem*>(FControl->Tab(i));
    if (tab && tab->Browser == browser) return tab;
  }
  return nullptr;
}

void TBrowserTabs::Navigate(QWebEngineView* browser, const QString& address) {
  if (address.trimmed().isEmpty()) return;  // empty or white space: not navigated to
  browser->load(AddressUrl(address));
}

}  // namespace mvgb::box
