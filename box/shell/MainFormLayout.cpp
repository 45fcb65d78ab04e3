// Building the main window's controls: frame, top bar, centre area, status bar, speed pop-up, tray.
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainterPath>
#include <QPushButton>
#include <QSizeGrip>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "shell/BoxMessages.h"
#include "shell/MainForm.h"
#include "shell/PaintedPanel.h"
#include "shell/PictureButton.h"
#include "shell/Resource.h"

namespace mvgb::box {
namespace {

// Pixel widths of the seven navigation buttons, entry i for Nav[i]; together 524 px, each 42 px
// high.
constexpr std::array<int, 7> kNavWidths = {78, 69, 69, 78, 69, 69, 92};

// Makes a parented label whose object name is `name`, the same name as the member that holds it.
QLabel* NewLabel(const QString& name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// One row of the speed pop-up: a flat 26 px button with an 18×18 icon from the design picture
// `picture`; its colours and hover look come from the pop-up's style sheet.
QPushButton* NewSpeedEntry(const QString& name, const QString& text, const QString& picture, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(26);
  button->setIcon(QIcon(TResource::DesignPicture(picture)));
  button->setIconSize(QSize(18, 18));
  return button;
}

}  // namespace

// Every control must exist before FormCreate runs, since it styles DownloadMgrLyt and TrayMenu and
// writes into TxtVersionName. The speed pop-up and the tray stay outside the column.
void TMainForm::BuildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);  // inside the two frame lines
  root->setSpacing(0);
  root->addWidget(BuildTopBar());
  // Stretch 1 gives the centre all the height the fixed bars leave: at the design height, 656 − 4
  // − 48 − 26 = 578 px.
  root->addWidget(BuildCentre(), 1);
  root->addWidget(BuildStatusBar());
  BuildSpeedPopup();
  BuildTray();
}

QWidget* TMainForm::BuildTopBar() {
  // Draws nothing while FTopBarPicture is null; RootApplyResource sets it and repaints TopBar,
  // which is why it checks that TopBar exists.
  TopBar = new TPaintedPanel("TopBar", [this](QPainter& p, const QRect& r) {
    if (!FTopBarPicture.isNull()) p.drawPixmap(r, FTopBarPicture);
  });
  TopBar->setFixedHeight(48);
  auto* row = new QHBoxLayout(TopBar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(BuildAccountArea());
  auto* navGroup = new QWidget(TopBar);
  navGroup->setObjectName("NavGroup");
  auto* navRow = new QHBoxLayout(navGroup);
  // The 6 px top margin puts the 42 px buttons flush with the bottom of the 48 px bar.
  navRow->setContentsMargins(0, 6, 0, 0);
  navRow->setSpacing(0);
  for (int i = 0; i < 7; ++i) {
    Nav[i] = new TPictureButton(QStringLiteral("Nav%1").arg(i + 1), navGroup);
    Nav[i]->setFixedSize(kNavWidths[static_cast<size_t>(i)], 42);
    // i is captured by value, so button Nav[i] opens page i + 1; Nav[6] gives 7, which NavClick
    // treats as the download manager.
    connect(Nav[i], &QAbstractButton::clicked, this, [this, i] { NavClick(i + 1); });
    navRow->addWidget(Nav[i]);
  }
  row->addWidget(navGroup);
  // The stretch holds the title area at the right edge: the inner width at design is 893 − 4 =
  // 889, and 218 + 524 + 146 = 888 leaves 1 px of stretch.
  row->addStretch(1);
  row->addWidget(BuildTitleArea());
  return TopBar;
}

// No layout here: children sit at fixed pixel positions, and LoginedLyt and NotLoginLyt share the
// rectangle (58, 3, 160, 42).
QWidget* TMainForm::BuildAccountArea() {
  auto* area = new QWidget(TopBar);
  area->setObjectName("AccountLyt");
  area->setFixedWidth(218);  // 220 at design, less the frame lines
  HeadBox = new TPaintedPanel("HeadBox", [](QPainter& p, const QRect& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor("#FFE0E0E0"));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }, area);
  HeadBox->setGeometry(8, 3, 42, 42);
  ImgUserHead = NewLabel("ImgUserHead", {}, HeadBox);
  // The head picture sits 1 px inside the 42 px frame, so the outline stays visible; scaled
  // contents stretch any picture to 40×40.
  ImgUserHead->setGeometry(1, 1, 40, 40);
  ImgUserHead->setScaledContents(true);
  ImgUserHead->setCursor(Qt::PointingHandCursor);

  LoginedLyt = new QWidget(area);
  LoginedLyt->setObjectName("LoginedLyt");
  LoginedLyt->setGeometry(58, 3, 160, 42);
  TxtUserName = NewLabel("TxtUserName", {}, LoginedLyt);
  TxtUserName->setGeometry(0, 0, 160, 20);
  TxtUserName->setFont(TStyleBook::UiFont(14, true));
  SetTextColour(TxtUserName, Qt::white);
  ImgLevel = NewLabel("ImgLevel", {}, LoginedLyt);
  ImgLevel->setGeometry(0, 22, 130, 19);
  TxtLevel = NewLabel("TxtLevel", {}, LoginedLyt);
  TxtLevel->setGeometry(104, 22, 24, 19);
  TxtLevel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TxtLevel->setFont(TStyleBook::UiFont(11, true));
  SetTextColour(TxtLevel, Qt::white);
  LoginedLyt->hide();  // the account area shows who is signed in (accounts part)

  NotLoginLyt = new QWidget(area);
  NotLoginLyt->setObjectName("NotLoginLyt");
  NotLoginLyt->setGeometry(58, 3, 160, 42);
  auto* invite = NewLabel("TxtJoin", QStringLiteral("注册岚途会员,享受更多乐趣"), NotLoginLyt);
  invite->setGeometry(0, 0, 160, 18);
  SetTextColour(invite, Qt::white);
  BitmapStateButton1 = new TTextButton("BitmapStateButton1", QStringLiteral("登录"), TTextButton::Look::Raised,
                                       NotLoginLyt);
  BitmapStateButton1->setGeometry(0, 21, 50, 20);
  BitmapStateButton2 = new TTextButton("BitmapStateButton2", QStringLiteral("注册"), TTextButton::Look::Raised,
                                       NotLoginLyt);
  BitmapStateButton2->setGeometry(56, 21, 50, 20);
  return area;
}

// The buttons are 25 + 25 + 25 + 32 = 107 px, pushed right by the leading stretch, and their 22 px
// row plus the 26 px logo fills the 48 px bar.
QWidget* TMainForm::BuildTitleArea() {
  auto* area = new QWidget(TopBar);
  area->setObjectName("TitleLyt");
  area->setFixedWidth(146);
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(0);
  buttons->addStretch(1);
  OptionBtn = new TGlyphButton("OptionBtn", TGlyphButton::Glyph::Options, area);
  MinBtn = new TGlyphButton("MinBtn", TGlyphButton::Glyph::Minimize, area);
  // BtnMax gets its pictures from FormResize, which picks the MAXIMUM or the RESTORE set from
  // FMaximized; it has no tooltip.
  BtnMax = new TPictureButton("BtnMax", area);
  BtnMax->setCursor(Qt::ArrowCursor);
  CloseBtn = new TGlyphButton("CloseBtn", TGlyphButton::Glyph::Close, area);
  OptionBtn->setFixedSize(25, 22);
  MinBtn->setFixedSize(25, 22);
  BtnMax->setFixedSize(25, 22);
  CloseBtn->setFixedSize(32, 22);
  OptionBtn->setToolTip(QStringLiteral("选项设置"));
  MinBtn->setToolTip(QStringLiteral("最小化"));
  CloseBtn->setToolTip(QStringLiteral("关闭"));
  for (QWidget* w : std::initializer_list<QWidget*>{OptionBtn, MinBtn, BtnMax, CloseBtn}) buttons->addWidget(w);
  connect(OptionBtn, &QAbstractButton::clicked, this, &TMainForm::OptionBtnClick);
  connect(MinBtn, &QAbstractButton::clicked, this, &TMainForm::MinBtnClick);
  connect(BtnMax, &QAbstractButton::clicked, this, &TMainForm::BtnMaxClick);
  connect(CloseBtn, &QAbstractButton::clicked, this, &TMainForm::CloseBtnClick);
  column->addLayout(buttons);
  ImgLogo = NewLabel("ImgLogo", {}, area);
  ImgLogo->setFixedSize(146, 26);
  column->addWidget(ImgLogo);
  return area;
}

// CentreLyt has no layout: LayOutCentre gives all three layers its rectangle, parking the tab
// control off-screen while the download manager shows. Later siblings paint above earlier ones,
// hence the raise calls in NavClick and ShowWebLayer.
QWidget* TMainForm::BuildCentre() {
  CentreLyt = new QWidget(this);
  CentreLyt->setObjectName("CentreLyt");
  CentreLyt->installEventFilter(this);  // lays out the two layers on resize
  WebLyt = new TPaintedPanel("WebLyt", [](QPainter& p, const QRect& r) { p.fillRect(r, Qt::white); }, CentreLyt);
  // FParts is set in the constructor's initializer list before BuildLayout runs, so the tabs part
  // can be asked for its control here.
  if (FParts.Tabs) GameTabControl = FParts.Tabs->TabControl();
  if (!GameTabControl) {
    // Without the tabs part the web layer stays an empty page area.
    GameTabControl = new QWidget();
  }
  GameTabControl->setObjectName("GameTabControl");
  // Reparenting makes CentreLyt the owner of the tab control, whether the tabs part built it or it
  // was created parentless just above.
  GameTabControl->setParent(CentreLyt);
  DownloadMgrLyt = BuildDownloadManager();
  // The manager layer starts hidden; NavClick(7) shows and raises it, and ShowWebLayer hides it
  // again.
  DownloadMgrLyt->hide();
  return CentreLyt;
}

// Paints white with a 187 px grey strip on the left and a 1 px divider at x 186, the last column
// of that strip.
QWidget* TMainForm::BuildDownloadManager() {
  auto* layer = new TPaintedPanel("DownloadMgrLyt", [](QPainter& p, const QRect& r) {
    p.fillRect(r, Qt::white);
    p.fillRect(QRect(0, 0, 187, r.height()), QColor("#FFF2F2F2"));
    p.fillRect(QRect(186, 0, 1, r.height()), QColor("#FFE0E0E0"));
  }, CentreLyt);
  auto* row = new QHBoxLayout(layer);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* left = new QWidget(layer);
  left->setObjectName("DownloadNavLyt");
  left->setFixedWidth(187);
  auto* leftColumn = new QVBoxLayout(left);
  // The 1 px right margin keeps the 186 px list buttons off the divider at x 186.
  leftColumn->setContentsMargins(0, 0, 1, 0);
  leftColumn->setSpacing(0);
  const QFont listFont = TStyleBook::UiFont(12, true);
  NavDownload = new TPictureButton("NavDownload", left);
  NavDownloaded = new TPictureButton("NavDownloaded", left);
  NavDownload->setFixedSize(186, 55);
  NavDownloaded->setFixedSize(186, 55);
  Text1 = NavDownload->AddCaption("Text1", QStringLiteral("正在下载"), listFont, QColor("#FFB3B3B3"),
                                  QColor("#FF363636"), 64);
  Text2 = NavDownloaded->AddCaption("Text2", QStringLiteral("下载完成"), listFont, QColor("#FFB3B3B3"),
                                    QColor("#FF363636"), 64);
  // The list buttons act on the press and stay pressed while their list is shown.
  connect(NavDownload, &QAbstractButton::pressed, this, [this] { ShowDownloadList(1); });
  connect(NavDownloaded, &QAbstractButton::pressed, this, [this] { ShowDownloadList(2); });
  leftColumn->addWidget(NavDownload);
  leftColumn->addWidget(NavDownloaded);
  leftColumn->addStretch(1);
  row->addWidget(left);

  auto* right = new QWidget(layer);
  right->setObjectName("DownloadRightLyt");
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->setSpacing(0);
  auto* toolBar = new TPaintedPanel("DownloadToolBar", [](QPainter& p, const QRect& r) {
    p.fillRect(r, QColor("#FFFAFAFA"));
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), QColor("#FFE0E0E0"));
  }, right);
  toolBar->setFixedHeight(30);
  auto* toolRow = new QHBoxLayout(toolBar);
  toolRow->setContentsMargins(8, 3, 8, 3);
  BtnOpenDLPath = new QPushButton(QStringLiteral("打开下载目录"), toolBar);
  BtnOpenDLPath->setObjectName("BtnOpenDLPath");
  BtnOpenDLPath->setCursor(Qt::PointingHandCursor);
  BtnOpenDLPath->setFixedHeight(24);
  toolRow->addWidget(BtnOpenDLPath);
  toolRow->addStretch(1);
  rightColumn->addWidget(toolBar);
  DownloadLyt = new QWidget(right);
  DownloadLyt->setObjectName("DownloadLyt");
  DownloadedLyt = new QWidget(right);
  DownloadedLyt->setObjectName("DownloadedLyt");
  DownloadListBox = new QListWidget(DownloadLyt);
  DownloadListBox->setObjectName("DownloadListBox");
  DownloadedListBox = new QListWidget(DownloadedLyt);
  DownloadedListBox->setObjectName("DownloadedListBox");
  // Both pages start hidden, and hidden widgets take no layout space, so the one ShowDownloadList
  // shows fills the height under the 30 px tool bar.
  for (auto [lyt, list] : {std::pair{DownloadLyt, DownloadListBox}, std::pair{DownloadedLyt, DownloadedListBox}}) {
    auto* l = new QVBoxLayout(lyt);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(list);
    list->setFrameShape(QFrame::NoFrame);
    rightColumn->addWidget(lyt, 1);
    lyt->hide();
  }
  row->addWidget(right, 1);
  return layer;
}

// Green bar, 26 px high: version text on the left, then the stretch, the download summary, the
// speed button and the size grip.
QWidget* TMainForm::BuildStatusBar() {
  BottomLyt = new TPaintedPanel("BottomLyt", [](QPainter& p, const QRect& r) { p.fillRect(r, QColor("#FF41C08B")); },
                                this);
  BottomLyt->setFixedHeight(26);
  auto* row = new QHBoxLayout(BottomLyt);
  row->setContentsMargins(8, 1, 0, 1);
  row->setSpacing(6);
  TxtVersionName = NewLabel("TxtVersionName", {}, BottomLyt);
  SetTextColour(TxtVersionName, Qt::white);
  TxtVersionName->setCursor(Qt::PointingHandCursor);
  // eventFilter swallows presses and double-clicks on both clickable texts and turns a left
  // release into TxtVersionNameClick or TxtDownloadInfoClick.
  TxtVersionName->installEventFilter(this);
  row->addWidget(TxtVersionName);
  row->addStretch(1);
  TxtDownloadInfo = NewLabel("TxtDownloadInfo", QStringLiteral("当前没有下载任务"), BottomLyt);
  SetTextColour(TxtDownloadInfo, Qt::white);
  TxtDownloadInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TxtDownloadInfo->setCursor(Qt::PointingHandCursor);
  TxtDownloadInfo->installEventFilter(this);
  row->addWidget(TxtDownloadInfo);
  BtnSetSpeed2 = new TTextButton("BtnSetSpeed2", {}, TTextButton::Look::Flat, BottomLyt);
  BtnSetSpeed2->setFixedSize(90, 24);
  ImageSpeed = NewLabel("ImageSpeed", {}, BtnSetSpeed2);
  ImageSpeed->setGeometry(2, 1, 22, 22);
  // Mouse-transparent, like TextSpeed below, so a click on the picture or the text reaches
  // BtnSetSpeed2 beneath.
  ImageSpeed->setAttribute(Qt::WA_TransparentForMouseEvents);
  TextSpeed = NewLabel("TextSpeed", QStringLiteral("下载优先"), BtnSetSpeed2);
  TextSpeed->setGeometry(28, 1, 62, 22);
  SetTextColour(TextSpeed, Qt::white);
  TextSpeed->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(BtnSetSpeed2, &QAbstractButton::clicked, this, &TMainForm::BtnSetSpeed2Click);
  row->addWidget(BtnSetSpeed2);
  // The grip gives the frameless window a bottom-right resize handle; the minimum size set in the
  // constructor stops it at 893×656.
  auto* grip = new QSizeGrip(BottomLyt);
  grip->setObjectName("SizeGrip");
  row->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
  return BottomLyt;
}

// A top-level Popup window, so it closes on a click elsewhere; BtnSetSpeed2Click places it above
// the speed button.
void TMainForm::BuildSpeedPopup() {
  // A white callout box pointing down at the speed button.
  auto* popup = new TPaintedPanel("PopupSpeed", [](QPainter& p, const QRect& r) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // For the fixed 118×140 size the body runs from (0.5, 0.5) to (117.5, 131.5), leaving 8.5 px
    // below for the arrow: x = 87.5, and its tip reaches 138.5.
    const QRectF body = QRectF(r).adjusted(0.5, 0.5, -0.5, -8.5);
    box.addRoundedRect(body, 3, 3);
    QPainterPath arrow;
    const double x = body.right() - 30;
    arrow.moveTo(x - 7, body.bottom() - 1);
    arrow.lineTo(x, body.bottom() + 7);
    arrow.lineTo(x + 7, body.bottom() - 1);
    arrow.closeSubpath();
    p.setPen(QColor("#FFA7A7A7"));
    p.setBrush(Qt::white);
    p.drawPath(box.united(arrow));
  }, this);
  popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  // A translucent background keeps the corners outside the rounded body and the area beside the
  // arrow transparent.
  popup->setAttribute(Qt::WA_TranslucentBackground);
  popup->setFixedSize(118, 140);
  // The style sheet reaches every QPushButton child of the pop-up, giving the entries their
  // left-aligned text and hover colours.
  popup->setStyleSheet(
      "QPushButton { border: none; background: transparent; text-align: left; padding-left: 10px; color: #333333; }"
      "QPushButton:hover { background: #E8F3FD; color: #2784D7; }");
  auto* column = new QVBoxLayout(popup);
  // Four 26 px entries, the 9 px separator and the margins take 131 of the 140 px; the 12 px
  // bottom margin keeps the last entry above the arrow.
  column->setContentsMargins(4, 6, 4, 12);
  column->setSpacing(0);
  BtnSetSpeedMode1 = NewSpeedEntry("BtnSetSpeedMode1", QStringLiteral("下载优先"), "SPEED_MODE_1", popup);
  BtnSetSpeedMode3 = NewSpeedEntry("BtnSetSpeedMode3", QStringLiteral("智能上网"), "SPEED_MODE_3", popup);
  BtnSetSpeedMode0 = NewSpeedEntry("BtnSetSpeedMode0", QStringLiteral("自定义限速"), "SPEED_MODE_0", popup);
  BtnSetSpeedMode100 = NewSpeedEntry("BtnSetSpeedMode100", QStringLiteral("禁止下载"), "SPEED_MODE_100", popup);
  auto* separator = new TPaintedPanel("SpeedSeparator", [](QPainter& p, const QRect& r) {
    p.fillRect(QRect(6, r.height() / 2, r.width() - 12, 1), QColor("#FFE0E0E0"));
  }, popup);
  separator->setFixedHeight(9);
  column->addWidget(BtnSetSpeedMode1);
  column->addWidget(BtnSetSpeedMode3);
  column->addWidget(BtnSetSpeedMode0);
  column->addWidget(separator);
  column->addWidget(BtnSetSpeedMode100);
  // Each entry passes SpeedModeChosen the speed-mode number found in its object name.
  const std::array<std::pair<QPushButton*, int>, 4> entries = {
      std::pair{BtnSetSpeedMode1, 1}, {BtnSetSpeedMode3, 3}, {BtnSetSpeedMode0, 0}, {BtnSetSpeedMode100, 100}};
  for (auto [button, mode] : entries) {
    connect(button, &QPushButton::clicked, this, [this, mode] {
      PopupSpeed->hide();  // every entry closes the pop-up first
      if (FParts.Downloads) FParts.Downloads->SpeedModeChosen(mode);
    });
  }
  // Assigned only now, but the handlers above read PopupSpeed when clicked, by which time it is
  // set; BtnSetSpeed2Click relies on it too.
  PopupSpeed = popup;
}

// Built before FormCreate, which applies the style book to TrayMenu; N6 stops all downloads and
// closes the window.
void TMainForm::BuildTray() {
  TrayMenu = new QMenu(this);
  TrayMenu->setObjectName("TrayMenu");
  N1 = TrayMenu->addAction(QStringLiteral("显示主界面"), this, &TMainForm::N1Click);
  TrayMenu->addSeparator();
  N2 = TrayMenu->addAction(QStringLiteral("选项设置"), this, &TMainForm::N2Click);
  N5 = TrayMenu->addAction(QStringLiteral("官方网站"), this, &TMainForm::N5Click);
  TrayMenu->addSeparator();
  N6 = TrayMenu->addAction(QStringLiteral("退出程序"), this, &TMainForm::N6Click);
  N1->setObjectName("N1");
  N2->setObjectName("N2");
  N5->setObjectName("N5");
  N6->setObjectName("N6");
  TrayIcon = new QSystemTrayIcon(this);
  TrayIcon->setObjectName("TrayIcon");
  TrayIcon->setIcon(QIcon(TResource::DesignPicture("MAINICON")));
  TrayIcon->setToolTip(QString::fromUtf8(kApplicationTitle));
  TrayIcon->setContextMenu(TrayMenu);
  // A single left click and a double click both bring the window back through N1Click.
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) TrayIconClick();
  });
  // Visible from creation, also where the desktop has no tray yet: Qt docks the icon in a tray
  // whenever one appears (a panel that starts after the box), and takes it out when it goes.
  TrayIcon->show();
}

// Called from FormCreate; the list buttons name normal, hover and down pictures, with hover the
// same as normal.
void TMainForm::LoadSkinPictures() {
  for (int i = 0; i < 7; ++i) Nav[i]->LoadPictures(QStringLiteral("MAIN_NAVIGATION_%1").arg(i + 1));
  NavDownload->LoadPictures("DOWNLOAD_NAV_NORMAL", "DOWNLOAD_NAV_NORMAL", "DOWNLOAD_NAV_DOWN");
  NavDownloaded->LoadPictures("DOWNLOADED_NAV_NORMAL", "DOWNLOADED_NAV_NORMAL", "DOWNLOADED_NAV_DOWN");
  auto picture = [](const QString& name) {
    // When TResource::Loaded() is true the picture starts empty, otherwise from the design
    // picture; either way TResource::LoadPicture then gets it under the same name.
    QPixmap bitmap = TResource::Loaded() ? QPixmap() : TResource::DesignPicture(name);
    TResource::LoadPicture(bitmap, name);
    return bitmap;
  };
  ImgLogo->setPixmap(picture("LOGO"));
  ImgUserHead->setPixmap(picture("DEFAULT_HEAD"));
  // The speed picture starts at mode 1, the same mode as TextSpeed's initial caption and
  // BtnSetSpeedMode1.
  ImageSpeed->setPixmap(picture("SPEED_MODE_1"));
}

}  // namespace mvgb::box
