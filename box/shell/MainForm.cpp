#include "shell/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "deploy/DeploySettings.h"
#include "platform/Debug.h"
#include "platform/Process.h"
#include "platform/WindowMessages.h"
#include "shell/BoxMessages.h"
#include "shell/PictureButton.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"
#include "shell/TipForm.h"
#include "shell/WindowDrag.h"

namespace mvgb::box {
namespace {

constexpr int kDesignWidth = 893;
constexpr int kDesignHeight = 656;
/// Where the tab control waits while the download manager is shown: outside the window, so the
/// pages leave the visible area but keep running.
constexpr QPoint kParkedTabControl(2000, 2000);

struct TNavigation {
  const char* title;
  int kind;
  const char* path;
};
constexpr std::array<TNavigation, 6> kNavigation = {{
    {"我的游戏", 1, "/v5/my/"},
    {"推荐游戏", 2, "/v5/html/"},
    {"单机游戏", 3, "/v5/danji/"},
    {"小游戏", 4, "/v5/flash/?a=1"},
    {"网页游戏", 5, "/v5/web/"},
    {"搜索", 6, "/v5/?a=6&keyword="},
}};

QString ApplicationTitle() {
  const QString title = QGuiApplication::applicationDisplayName();
  return title.isEmpty() || title == QCoreApplication::applicationName() ? QString::fromUtf8(kApplicationTitle)
                                                                         : title;
}

}  // namespace

TMainForm::TMainForm(TMainFormParts parts, TrayProbe trayAvailable)
    : QWidget(nullptr), FParts(std::move(parts)), FTrayAvailable(std::move(trayAvailable)) {
  if (!FTrayAvailable) FTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  setObjectName("MainForm");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setMinimumSize(kDesignWidth, kDesignHeight);
  resize(kDesignWidth, kDesignHeight);
  BuildLayout();
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  // The endpoint goes before the window's children: stop watching its descriptor first.
  delete FEndpointNotifier;
  FEndpointNotifier = nullptr;
  FEndpoint.reset();
}

void TMainForm::FormCreate() {
  // 1. Floating-point exceptions: masked by default on this platform; nothing to do.
  // 2. Title, shown again in the status bar.
  setWindowTitle(ApplicationTitle());
  const deploy::DeploySettings deploy = deploy::LoadDeploySettings(ProgramDir());
  FContentServer = QString::fromStdString(deploy.contentServer);
  while (FContentServer.endsWith('/')) FContentServer.chop(1);
  FWebsite = QString::fromStdString(deploy.website);
  TxtVersionName->setText(windowTitle());
  // 3. System menu and minimize: the task bar can minimize and restore the borderless window.
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);
  setWindowFlag(Qt::WindowSystemMenuHint, true);
  // The style book: the window's named entries, and the control styles for the areas that hold
  // standard controls (kept off the drawn controls, which style sheets would only slow down).
  RootApplyResource(MyStyle());
  MyStyle().Apply(DownloadMgrLyt);
  MyStyle().Apply(TrayMenu);
  FDrag = new TWindowDrag(this, this, [this] { return !FMaximized; });
  TimerGetUserData = new QTimer(this);
  TimerGetUserData->setObjectName("TimerGetUserData");
  TimerGetUserData->setInterval(300000);
  TimerGetUserData->start();
  TimerRefreshDownloadInfo = new QTimer(this);
  TimerRefreshDownloadInfo->setObjectName("TimerRefreshDownloadInfo");
  TimerRefreshDownloadInfo->setInterval(1000);
  // 4. The box link scheme.
  if (FParts.Link) FParts.Link->Attach(*this);
  // 5. The skin pictures.
  LoadSkinPictures();
  FormResize();
  if (FParts.Tabs) FParts.Tabs->Attach(*this);
  if (FParts.PageApi) FParts.PageApi->Attach(*this);
  if (FParts.Games) FParts.Games->Attach(*this);
  // 6. The account session's notices and head picture.
  if (FParts.Account) FParts.Account->Attach(*this);
  // 7, 8. The speed mode display; the lists restored from the stored records.
  if (FParts.Downloads) FParts.Downloads->Attach(*this);
  // Centred on the desktop at the first show.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->availableGeometry();
    move(desk.left() + (desk.width() - width()) / 2, desk.top() + (desk.height() - height()) / 2);
  }
  CreateEndpoint();
}

void TMainForm::CreateEndpoint() {
  FExitMessage = os::RegisterWindowMessage(kExitMessageName);
  FEndpoint = std::make_unique<os::MessageEndpoint>(kMainFormClass, kApplicationTitle,
                                                    [this](const os::WindowMessage& m) { return WndProc(m); });
  if (!FEndpoint->Valid()) {
    os::OutputDebugString("TMainForm: the message endpoint could not be created");
    return;
  }
  FEndpointNotifier = new QSocketNotifier(FEndpoint->EventFd(), QSocketNotifier::Read, this);
  connect(FEndpointNotifier, &QSocketNotifier::activated, this, [this] { FEndpoint->DispatchPending(); });
}

bool TMainForm::Findable() const { return FEndpoint && FEndpoint->Valid(); }

bool TMainForm::TrayAvailable() const {
  // Asked at the moment it matters: the icon sits in a tray exactly while the desktop has one.
  return TrayIcon && TrayIcon->isVisible() && FTrayAvailable();
}

void TMainForm::FormShow() {
  FShown = true;
  if (FParts.Tabs) FParts.Tabs->ApplyStyle();
  NavClick(1);
  NavClick(2);
  if (FParts.Account) FParts.Account->FirstShow();
  if (FParts.Downloads) FParts.Downloads->FirstShow();
}

void TMainForm::FormResize() {
  if (FMaximized)
    BtnMax->LoadPictures("MAXIMUM", "MAXIMUM_HOVER", "MAXIMUM_PRESSED");
  else
    BtnMax->LoadPictures("RESTORE", "RESTORE_HOVER", "RESTORE_PRESSED");
  if (FParts.Tabs) FParts.Tabs->FitGameWindows();
}

void TMainForm::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  if (FParts.Tabs) FParts.Tabs->CloseGameWindows();
  if (FParts.Downloads) FParts.Downloads->ShutDown();
}

void TMainForm::RootApplyResource(const TStyleBook& style) {
  FFrameStroke = style.Color("BgStrokeColor");
  FTopBarPicture = style.Picture("MainFormBG");
  update();
  if (TopBar) TopBar->update();
}

int64_t TMainForm::WndProc(const os::WindowMessage& message) {
  switch (message.msg) {
    case WM_SHOW_BOX:
      if (FMaximized) BtnMaxClick();  // shown normally: also out of the maximized state
      showNormal();
      raise();
      activateWindow();
      return 0;
    case WM_LOGIN_BEGIN:
      if (FParts.Account) FParts.Account->LoginStarted();
      return 0;
    case WM_LOGIN_END:
      if (FParts.Account) FParts.Account->LoginEnded();
      return 0;
    case WM_DOWNLOADS_CHANGED:
      if (FParts.Downloads) FParts.Downloads->DownloadsChanged();
      return 0;
    case WM_DOWNLOADED_CHANGED:
      if (FParts.Downloads) FParts.Downloads->DownloadedChanged();
      return 0;
    case WM_EDIT_GAME:
      if (FParts.Games) FParts.Games->EditGame();
      return 0;
    case WM_REFRESH_HOME:
      if (FParts.Tabs) FParts.Tabs->RefreshHome();
      return 0;
    case os::WM_COPYDATA:
      if (FParts.PageApi) FParts.PageApi->HandleCopyData(message.lParam, message.data, message.sender);
      return 0;
    case os::WM_CLOSE:
      close();
      return 0;
    default:
      if (FExitMessage != 0 && message.msg == FExitMessage) StopAllDownloads();
      return 0;
  }
}

void TMainForm::NavClick(int index) {
  if (index >= 1 && index <= 6) {
    const TNavigation& nav = kNavigation[static_cast<size_t>(index - 1)];
    if (FParts.Tabs) FParts.Tabs->OpenTab("Web", nav.kind, FContentServer + nav.path, QString::fromUtf8(nav.title));
    ShowWebLayer();
    return;
  }
  if (index != 7) return;
  WebLyt->hide();
  FTabsInLayout = false;
  LayOutCentre();
  if (!FDownloadListChosen) ShowDownloadList(1);  // only at the first visit
  DownloadMgrLyt->show();
  DownloadMgrLyt->raise();
}

void TMainForm::ShowDownloadList(int list) {
  FDownloadListChosen = true;
  DownloadLyt->hide();
  DownloadedLyt->hide();
  NavDownload->SetStaysDown(false);
  NavDownloaded->SetStaysDown(false);
  TPictureButton* button = list == 2 ? NavDownloaded : NavDownload;
  QWidget* layout = list == 2 ? DownloadedLyt : DownloadLyt;
  layout->show();
  button->SetStaysDown(true);
}

void TMainForm::ShowWebLayer() {
  DownloadMgrLyt->hide();
  WebLyt->show();
  FTabsInLayout = true;
  LayOutCentre();
  GameTabControl->raise();
}

void TMainForm::LayOutCentre() {
  const QRect area = CentreLyt->rect();
  WebLyt->setGeometry(area);
  DownloadMgrLyt->setGeometry(area);
  GameTabControl->setGeometry(FTabsInLayout ? area : QRect(kParkedTabControl, area.size()));
}

void TMainForm::GameTabControlChange() { ShowWebLayer(); }

void TMainForm::ShowPage(int page, int list) {
  switch (page) {
    case 1:
    case 2:
    case 3:
      NavClick(page);
      break;
    case 4:
      NavClick(5);
      break;
    case 6:
      NavClick(7);
      if (list == 1 || list == 2) ShowDownloadList(list);
      break;
    default:
      break;  // other pages do nothing
  }
}

void TMainForm::ShowOptions() {
  if (!FParts.Games) return;
  if (FParts.Games->ShowOptions() && FParts.Downloads) FParts.Downloads->OptionsApplied();
}

void TMainForm::ShowTip(const QString& recordText) { box::ShowTip(recordText, this); }

void TMainForm::DownloadFromUrl(const QString& url) {
  os::OutputDebugString("DownloadFromUrl " + url.toStdString());
  if (FParts.Link)
    FParts.Link->HandleLink(url, FParts.Downloads.get());
  else if (FParts.Downloads)
    FParts.Downloads->DownloadFromUrl(url);
}

void TMainForm::StopAllDownloads() {
  if (FParts.Downloads) FParts.Downloads->StopAllDownloads();
  close();
}

void TMainForm::PostMessageToSelf(uint32_t message) {
  if (FEndpoint && FEndpoint->Valid() && os::PostMessage(FEndpoint->Handle(), message, 0, 0)) return;
  QPointer<TMainForm> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, message] {
        if (!self) return;
        os::WindowMessage m;
        m.msg = message;
        self->WndProc(m);
      },
      Qt::QueuedConnection);
}

void TMainForm::CloseBtnClick() {
  // Into the tray; where the desktop has none, onto the task bar so the box stays reachable.
  if (TrayAvailable())
    hide();
  else
    showMinimized();
}

void TMainForm::MinBtnClick() { showMinimized(); }

void TMainForm::BtnMaxClick() {
  if (FMaximized) {
    FMaximized = false;
    setMaximumHeight(QWIDGETSIZE_MAX);
    setGeometry(FNormalGeometry);
  } else {
    FNormalGeometry = geometry();
    const QRect work = screen()->availableGeometry();
    setMaximumHeight(work.height());  // the borderless window leaves the task bar free
    FMaximized = true;
    setGeometry(work);
  }
  FormResize();
}

void TMainForm::OptionBtnClick() { ShowOptions(); }

void TMainForm::TxtDownloadInfoClick() { ShowPage(6, 1); }

void TMainForm::TxtVersionNameClick() {
  os::ShellOpen(FWebsite.toStdString());
}

void TMainForm::TrayIconClick() { N1Click(); }

void TMainForm::N1Click() {
  if (!FEndpoint || !FEndpoint->Valid() || !os::PostMessage(FEndpoint->Handle(), WM_SHOW_BOX, 0, 0)) {
    os::WindowMessage show;
    show.msg = WM_SHOW_BOX;
    WndProc(show);
  }
}

void TMainForm::N2Click() { ShowOptions(); }

void TMainForm::N5Click() { TxtVersionNameClick(); }

void TMainForm::N6Click() { StopAllDownloads(); }

void TMainForm::BtnSetSpeed2Click() {
  // Above the button, its right part over the button (window coordinates of the button).
  const QPoint button = BtnSetSpeed2->mapTo(this, QPoint(0, 0));
  const QPoint origin = geometry().topLeft();
  PopupSpeed->move(origin.x() + button.x() - (PopupSpeed->width() - BtnSetSpeed2->width()) - 17,
                   origin.y() + button.y() - PopupSpeed->height() - 4);
  PopupSpeed->show();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LayOutCentre();
  // The show step runs once, right after the window is on the screen: opening the first tabs
  // and the login must not hold the window back.
  if (!FShown && !FShowQueued) {
    FShowQueued = true;
    QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
  }
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  hide();
  event->accept();
  emit Closed();  // closing the main window in any way ends the program
}

void TMainForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(FFrameStroke);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(QColor("#FFA9D7EB"));
  p.drawRect(rect().adjusted(1, 1, -2, -2));
}

void TMainForm::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) BtnMaxClick();  // BackgroundDblClick
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CentreLyt && event->type() == QEvent::Resize) {
    LayOutCentre();
    return false;
  }
  if (watched == TxtDownloadInfo || watched == TxtVersionName) {
    // Clickable texts: the press is theirs (it does not move the window); the release clicks.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) return true;
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (watched == TxtDownloadInfo)
        TxtDownloadInfoClick();
      else
        TxtVersionNameClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace mvgb::box
