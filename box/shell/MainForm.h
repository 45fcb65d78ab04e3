#pragma once
// TMainForm: the box's one main window. It draws its own frame and title bar, carries the
// navigation bar, the account area, the centre area with its two layers (the browser tabs or the
// download manager), the status bar with the download summary and the speed button, and a tray
// icon. Other processes reach it through its message endpoint (class "TMainForm", title
// "米沃游戏盒"); closing it ends the program.
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "shell/MainFormParts.h"
#include "shell/StyleBook.h"

class QAbstractButton;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;

namespace mvgb::os {
class MessageEndpoint;
struct WindowMessage;
}

namespace mvgb::box {

class TGlyphButton;
class TPictureButton;
class TWindowDrag;

/// The parts built elsewhere that the main window hosts (any may be missing).
struct TMainFormParts {
  std::unique_ptr<ITabsPart> Tabs;
  std::unique_ptr<IPageApiPart> PageApi;
  std::unique_ptr<ILinkPart> Link;
  std::unique_ptr<IDownloadsPart> Downloads;
  std::unique_ptr<IAccountPart> Account;
  std::unique_ptr<IGamesPart> Games;
};

/// The parts of this build of the box.
TMainFormParts CreateMainFormParts();

/// Tells whether the desktop offers a system tray right now (asked whenever it matters).
using TrayProbe = std::function<bool()>;

class TMainForm : public QWidget, public IStyleClient {
  Q_OBJECT
 public:
  /// Runs the creation step. `trayAvailable` defaults to asking the desktop.
  explicit TMainForm(TMainFormParts parts = CreateMainFormParts(), TrayProbe trayAvailable = {});
  ~TMainForm() override;  // runs FormDestroy

  // Operations other parts call.
  void ShowPage(int page, int list);
  void ShowOptions();
  void ShowTip(const QString& recordText);
  void DownloadFromUrl(const QString& url);
  void StopAllDownloads();
  /// Posts a message of the window's message table to itself: it runs after the current handler.
  void PostMessageToSelf(uint32_t message);
  /// Shows the download list (1) or the completed list (2) as a press on its list button does.
  void ShowDownloadList(int list);
  /// The web layer with the tab control over the whole centre area.
  void ShowWebLayer();
  /// The window procedure: the message table of the main window.
  int64_t WndProc(const os::WindowMessage& message);

  bool Maximized() const { return FMaximized; }
  /// True while the tray icon is in a tray, so that a window hidden to it can be brought back.
  bool TrayAvailable() const;
  /// True when the message endpoint listens (other processes can find this window).
  bool Findable() const;
  TMainFormParts& Parts() { return FParts; }
  void RootApplyResource(const TStyleBook& style) override;

  // Events of the controls.
  void NavClick(int index);  // Nav1Click .. Nav7Click
  void CloseBtnClick();
  void MinBtnClick();
  void BtnMaxClick();
  void OptionBtnClick();
  void GameTabControlChange();
  void TxtDownloadInfoClick();
  void TxtVersionNameClick();
  void TrayIconClick();
  void N1Click();
  void N2Click();
  void N5Click();
  void N6Click();
  void BtnSetSpeed2Click();

  // Controls (names as the window designer gave them; also their object names).
  QWidget* TopBar = nullptr;
  QWidget* HeadBox = nullptr;
  QLabel* ImgUserHead = nullptr;
  QWidget* LoginedLyt = nullptr;
  QLabel* TxtUserName = nullptr;
  QLabel* ImgLevel = nullptr;
  QLabel* TxtLevel = nullptr;
  QWidget* NotLoginLyt = nullptr;
  QAbstractButton* BitmapStateButton1 = nullptr;
  QAbstractButton* BitmapStateButton2 = nullptr;
  std::array<TPictureButton*, 7> Nav{};
  TGlyphButton* OptionBtn = nullptr;
  TGlyphButton* MinBtn = nullptr;
  TPictureButton* BtnMax = nullptr;
  TGlyphButton* CloseBtn = nullptr;
  QLabel* ImgLogo = nullptr;
  QWidget* CentreLyt = nullptr;
  QWidget* WebLyt = nullptr;
  QWidget* GameTabControl = nullptr;
  QWidget* DownloadMgrLyt = nullptr;
  TPictureButton* NavDownload = nullptr;
  TPictureButton* NavDownloaded = nullptr;
  QLabel* Text1 = nullptr;
  QLabel* Text2 = nullptr;
  QPushButton* BtnOpenDLPath = nullptr;
  QWidget* DownloadLyt = nullptr;
  QListWidget* DownloadListBox = nullptr;
  QWidget* DownloadedLyt = nullptr;
  QListWidget* DownloadedListBox = nullptr;
  QWidget* BottomLyt = nullptr;
  QLabel* TxtVersionName = nullptr;
  QLabel* TxtDownloadInfo = nullptr;
  QAbstractButton* BtnSetSpeed2 = nullptr;
  QLabel* ImageSpeed = nullptr;
  QLabel* TextSpeed = nullptr;
  QWidget* PopupSpeed = nullptr;
  QPushButton* BtnSetSpeedMode1 = nullptr;
  QPushButton* BtnSetSpeedMode3 = nullptr;
  QPushButton* BtnSetSpeedMode0 = nullptr;
  QPushButton* BtnSetSpeedMode100 = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;
  QMenu* TrayMenu = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N5 = nullptr;
  QAction* N6 = nullptr;
  QTimer* TimerGetUserData = nullptr;
  QTimer* TimerRefreshDownloadInfo = nullptr;

 signals:
  /// The window was closed: the program ends.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormDestroy();
  // Building the controls (MainFormLayout.cpp).
  void BuildLayout();
  QWidget* BuildTopBar();
  QWidget* BuildAccountArea();
  QWidget* BuildTitleArea();
  QWidget* BuildCentre();
  QWidget* BuildDownloadManager();
  QWidget* BuildStatusBar();
  void BuildSpeedPopup();
  void BuildTray();
  void LoadSkinPictures();
  void LayOutCentre();
  void CreateEndpoint();

  TMainFormParts FParts;
  TrayProbe FTrayAvailable;
  bool FMaximized = false;
  bool FShown = false;      // the first-show flag
  bool FShowQueued = false;
  bool FTabsInLayout = true;
  bool FDownloadListChosen = false;
  bool FDestroyed = false;
  QRect FNormalGeometry;
  QString FContentServer;  // the box content server's base address, without trailing "/"
  QString FWebsite;
  QColor FFrameStroke{"#FF2784D7"};
  QPixmap FTopBarPicture;
  uint32_t FExitMessage = 0;
  std::unique_ptr<os::MessageEndpoint> FEndpoint;
  QSocketNotifier* FEndpointNotifier = nullptr;
  TWindowDrag* FDrag = nullptr;
};

}  // namespace mvgb::box
