#include "shell/tabs/BrowserTabs.h"

#include <QAbstractButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "shell/MainForm.h"
#include "shell/ProductFolders.h"
#include "shell/tabs/BoxWebPage.h"
#include "shell/tabs/GameHost.h"
#include "shell/tabs/NxTabControl.h"
#include "shell/tabs/TabItem.h"

namespace mvgb::box {
namespace {

constexpr const char* kLostConnectPage = "lostconnect.html";

/// Addresses as the tab list keeps them: a local file path is an address too.
QUrl AddressUrl(const QString& address) { return QUrl::fromUserInput(address.trimmed()); }

}  // namespace

TBrowserTabs::TBrowserTabs() : FControl(new TvgNxTabControl()), FStartGameHost(&StartGameHost) {
  FControl->SetItemHeight(28);
  FControl->SetItemWidth(127);
  FControl->SetItemPadding({4, 0, 4, 0});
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

TTabItem* TBrowserTabs::OpenTabItem(const QString& type, int kind, const QString& address, const QString& title) {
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
  if (type.compare("FlashGame", Qt::CaseInsensitive) == 0 || type.compare("WebGame", Qt::CaseInsensitive) == 0) {
    if (FStartGameHost) FStartGameHost(title, address);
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

void TBrowserTabs::OpenTab(const QString& type, int kind, const QString& address, const QString& title) {
  OpenTabItem(type, kind, address, title);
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

void TBrowserTabs::OpenGameTab(uint64_t window, const QString& title, const QString& address) {
  OpenGameTabItem(window, title, address);
}

TTabItem* TBrowserTabs::OpenGameTabItem(uint64_t window, const QString& title, const QString& address) {
  TTabItem* tab = NewTab(title, address, 0);
  tab->GameWindow = window;
  return tab;
}

void TBrowserTabs::AttachGameWindow(uint64_t window) {
  if (window == 0) return;  // no window: the browser tabs hold 0 too
  TTabItem* tab = nullptr;
  for (int i = 0; i < FControl->TabCount() && !tab; ++i) {
    auto* item = qobject_cast<TTabItem*>(FControl->Tab(i));
    if (item && item->GameWindow == window) tab = item;
  }
  if (!tab || tab->Panel->findChild<QWidget*>("GameContainer")) return;
  QWindow* game = QWindow::fromWinId(static_cast<WId>(window));
  if (!game) return;
  // The container fills the panel with a native window of its own, which becomes the game
  // window's parent (without one the game window would go into the main window's top level); it
  // hides the game window with the panel.
  QWidget* container = QWidget::createWindowContainer(game, tab->Panel);
  container->setObjectName("GameContainer");
  container->winId();
  auto* fill = new QVBoxLayout(tab->Panel);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(container);
  tab->Panel->show();
  container->show();  // takes the game window in now, before it is fitted
  tab->SetExeSize();
  FControl->SetItemIndex(FControl->IndexOf(tab));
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
  if (!FControl) return;
  for (int i = 0; i < FControl->TabCount(); ++i)
    if (auto* tab = qobject_cast<TTabItem*>(FControl->Tab(i))) tab->CloseGameWindow();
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
