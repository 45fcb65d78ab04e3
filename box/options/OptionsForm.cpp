/*
 * Settings window in three sections chosen from a left-hand menu, with OK and Cancel in a footer
 * under the content area. The menu buttons in FMenu and the pages in FSections are matched by
 * index, and ShowSection shows only the page at the clicked button's index. Every showing reloads
 * all controls from the configuration through the ReadConfig helpers. OK writes each control back
 * through GetConfig and WriteConfigText and then accepts, while Cancel and the close button reject
 * and write nothing. The speed-mode radio buttons enable the two limit fields only for mode 0.
 */
#include "options/OptionsForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "options/ConfigClient.h"
#include "shell/DialogFrame.h"
#include "shell/PictureButton.h"
#include "shell/StyleBook.h"

namespace mvgb::box {
namespace {

constexpr int kWidth = 579;
constexpr int kHeight = 384;
constexpr int kInset = 5;
constexpr int kTitleHeight = 28;
constexpr int kMenuWidth = 124;
constexpr int kFooterHeight = 46;
const QColor kText("#FF333333");
const QColor kBlue("#FF2784D7");

/// A button of the left menu: a light row, blue bar and tinted while its section is shown.
class TMenuButton : public QAbstractButton {
 public:
  // Checkable so that isChecked can mark the button of the shown section; ShowSection sets that
  // state and the paint code draws from it.
  TMenuButton(const char* name, const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(name);
    setText(text);
    setCheckable(true);
    setFont(TStyleBook::UiFont(13));
    setCursor(Qt::PointingHandCursor);
  }
 protected:
  // When checked it draws a tinted row, a 3 px blue bar at the left and blue text. When unchecked
  // but under the mouse it draws a lighter row with normal text. Otherwise it draws only the text,
  // 18 px in from the left and vertically centred.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (isChecked()) {
      p.fillRect(rect(), QColor("#FFDDEBF8"));
      p.fillRect(QRect(0, 0, 3, height()), kBlue);
    } else if (underMouse()) {
      p.fillRect(rect(), QColor("#FFF2F8FE"));
    }
    p.setPen(isChecked() ? kBlue : kText);
    p.setFont(font());
    p.drawText(rect().adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
  // underMouse flips on enter and leave, so both handlers call update to redraw the hover shade at
  // once.
  void enterEvent(QEnterEvent* event) override {
    QAbstractButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QAbstractButton::leaveEvent(event);
    update();
  }
};

QLabel* NewText(const QString& text, QWidget* parent, bool heading = false) {
  auto* label = new QLabel(text, parent);
  label->setFont(TStyleBook::UiFont(12, heading));
  SetTextColour(label, kText);
  return label;
}

QCheckBox* NewCheckBox(const char* name, const QString& text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  box->setFont(TStyleBook::UiFont(12));
  return box;
}

QLineEdit* NewEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setFont(TStyleBook::UiFont(12));
  edit->setMinimumHeight(24);
  return edit;
}

QPushButton* NewButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFont(TStyleBook::UiFont(12));
  button->setMinimumSize(72, 24);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

/// A page of the content area: its controls stacked from the top.
QVBoxLayout* NewSectionLayout(QWidget* section) {
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(24, 18, 24, 8);
  column->setSpacing(10);
  return column;
}

/// The text box of a folder with its "浏览" button.
QWidget* FolderRow(QLineEdit* edit, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(edit, 1);
  line->addWidget(button);
  return row;
}

/// "最大下载速度 [512] KB/s".
QWidget* LimitRow(const QString& caption, QLineEdit* edit, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(22, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(NewText(caption, row));
  // The edit has a fixed width of 80 px, and the trailing stretch keeps the caption, edit and unit
  // packed to the left.
  edit->setFixedWidth(80);
  line->addWidget(edit);
  line->addWidget(NewText(QStringLiteral("KB/s"), row));
  line->addStretch(1);
  return row;
}

/// The limits as typed: a decimal 32-bit number, else `fallback`.
int32_t LimitOf(const QLineEdit* edit, int32_t fallback) {
  bool number = false;
  // toInt in base 10 fails on empty text, letters or a number outside the 32-bit range, and the
  // fallback is used instead: "abc" in the download box stores 512. A sign is accepted, so "-5"
  // stores -5.
  const int32_t value = edit->text().toInt(&number, 10);
  return number ? value : fallback;
}

}  // namespace

TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner) {
  setObjectName("OptionsForm");
  setWindowTitle(QStringLiteral("设置"));
  MakeBorderless(this);
  setFixedSize(kWidth, kHeight);
  // BackgroundMouseDown: a press on any empty part of the window reaches the background, whose
  // dragging moves the window.
  FBackground = new TDialogBackground(this, kInset, kTitleHeight);
  const QRect title = FBackground->TitleRect();
  auto* caption = new QLabel(windowTitle(), FBackground);
  caption->setObjectName("TxtTitle");
  caption->setFont(TStyleBook::UiFont(13, true));
  SetTextColour(caption, Qt::white);
  caption->setGeometry(title.adjusted(10, 0, -30, 0));
  BtnClose = new TCloseButton("BtnClose", FBackground);
  // (28 - 20) / 2 = 4 px below the title's top centres a 20 px high button vertically; it sits 24
  // px left of the title's right edge.
  BtnClose->move(title.right() - 24, title.top() + (title.height() - 20) / 2);
  connect(BtnClose, &QAbstractButton::clicked, this, &QDialog::reject);

  const QRect body = FBackground->BodyRect();
  auto* menu = new QWidget(FBackground);
  menu->setObjectName("MenuLyt");
  // The background is 569 x 374 (a 5 px inset on each side of 579 x 384), and the body below the
  // 28 px title is 567 x 344. The menu takes its left 124 px at full height.
  menu->setGeometry(body.left(), body.top(), kMenuWidth, body.height());
  menu->setAutoFillBackground(true);
  QPalette shade = menu->palette();
  shade.setColor(QPalette::Window, QColor("#FFF4F8FC"));
  menu->setPalette(shade);
  auto* menuColumn = new QVBoxLayout(menu);
  menuColumn->setContentsMargins(0, 12, 0, 0);
  menuColumn->setSpacing(2);
  NavGeneral = new TMenuButton("NavGeneral", QStringLiteral("常规设置"), menu);
  NavDownload = new TMenuButton("NavDownload", QStringLiteral("下载设置"), menu);
  NavInstall = new TMenuButton("NavInstall", QStringLiteral("安装设置"), menu);
  // This order must match FSections below, because ShowSection pairs buttons and pages by index.
  FMenu = {NavGeneral, NavDownload, NavInstall};
  for (QAbstractButton* button : FMenu) {
    button->setFixedHeight(36);
    menuColumn->addWidget(button);
    // All three buttons go to the same handler; the lambda passes the button that was clicked.
    connect(button, &QAbstractButton::clicked, this, [this, button] { NavGeneralClick(button); });
  }
  menuColumn->addStretch(1);

  auto* content = new QWidget(FBackground);
  content->setObjectName("ContentLyt");
  // The content area is 443 x 298: the body's width less the menu, and its height less the 46 px
  // footer.
  content->setGeometry(body.left() + kMenuWidth, body.top(), body.width() - kMenuWidth, body.height() - kFooterHeight);
  content->setAutoFillBackground(true);
  QPalette white = content->palette();
  white.setColor(QPalette::Window, Qt::white);
  content->setPalette(white);
  GeneralLyt = BuildGeneral(content);
  DownloadLyt = BuildDownload(content);
  InstallLyt = BuildInstall(content);
  FSections = {GeneralLyt, DownloadLyt, InstallLyt};
  // The three pages overlap in the same rectangle; ShowSection keeps only the chosen one visible.
  for (QWidget* section : FSections) section->setGeometry(content->rect());

  auto* footer = new QWidget(FBackground);
  footer->setObjectName("FooterLyt");
  // The body's top is 29 and it is 344 high, so its bottom is 372 and the footer starts at 372 -
  // 46 + 1 = 327, directly under the content (29 + 298).
  footer->setGeometry(body.left() + kMenuWidth, body.bottom() - kFooterHeight + 1, body.width() - kMenuWidth,
                      kFooterHeight);
  footer->setAutoFillBackground(true);
  footer->setPalette(white);
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(0, 0, 20, 0);
  buttons->setSpacing(10);
  buttons->addStretch(1);
  OKBtn = NewButton("OKBtn", QStringLiteral("确认"), footer);
  CancenBtn = NewButton("CancenBtn", QStringLiteral("取消"), footer);
  OKBtn->setDefault(true);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancenBtn);
  connect(OKBtn, &QPushButton::clicked, this, &TOptionsForm::OKBtnClick);
  connect(CancenBtn, &QPushButton::clicked, this, &QDialog::reject);

  MyStyle().Apply(this);
  FBackground->ApplyStyle(MyStyle());
  // Called last, once every menu button and page exists; the window starts on the general section
  // with the other pages hidden.
  FormCreate();
}

QWidget* TOptionsForm::BuildGeneral(QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName("GeneralLyt");
  auto* column = NewSectionLayout(section);
  CbxAutoStartup = NewCheckBox("CbxAutoStartup", QStringLiteral("开机自动启动米沃游戏盒"), section);
  CbxDelConfirm = NewCheckBox("CbxDelConfirm", QStringLiteral("删除下载任务时需要确认"), section);
  column->addWidget(CbxAutoStartup);
  column->addWidget(CbxDelConfirm);
  column->addStretch(1);
  return section;
}

QWidget* TOptionsForm::BuildDownload(QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName("DownloadLyt");
  auto* column = NewSectionLayout(section);
  column->addWidget(NewText(QStringLiteral("将下载的游戏保存在以下目录"), section, true));
  TxtDownloadPath = NewEdit("TxtDownloadPath", section);
  BtnSelDownloadPath = NewButton("BtnSelDownloadPath", QStringLiteral("浏览"), section);
  column->addWidget(FolderRow(TxtDownloadPath, BtnSelDownloadPath, section));
  column->addSpacing(6);
  column->addWidget(NewText(QStringLiteral("速度限制"), section, true));
  RBtnSpeedMode1 = new QRadioButton(QStringLiteral("下载优先模式"), section);
  RBtnSpeedMode3 = new QRadioButton(QStringLiteral("智能上网模式"), section);
  RBtnSpeedMode0 = new QRadioButton(QStringLiteral("自定义限速"), section);
  RBtnSpeedMode1->setObjectName("RBtnSpeedMode1");
  RBtnSpeedMode3->setObjectName("RBtnSpeedMode3");
  RBtnSpeedMode0->setObjectName("RBtnSpeedMode0");
  auto* modes = new QWidget(section);
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(24);
  for (QRadioButton* radio : {RBtnSpeedMode1, RBtnSpeedMode3, RBtnSpeedMode0}) {
    radio->setFont(TStyleBook::UiFont(12));
    modeRow->addWidget(radio);
  }
  modeRow->addStretch(1);
  column->addWidget(modes);
  TxtSpeedLimit = NewEdit("TxtSpeedLimit", section);
  // FormShow sets both limit fields on every showing, so these texts are overwritten before the
  // user sees them.
  TxtSpeedLimit->setText(QStringLiteral("512"));
  TxtUploadSpeedLimit = NewEdit("TxtUploadSpeedLimit", section);
  TxtUploadSpeedLimit->setText(QStringLiteral("128"));
  column->addWidget(LimitRow(QStringLiteral("最大下载速度"), TxtSpeedLimit, section));
  column->addWidget(LimitRow(QStringLiteral("最大上传速度"), TxtUploadSpeedLimit, section));
  column->addStretch(1);
  connect(BtnSelDownloadPath, &QPushButton::clicked, this, &TOptionsForm::BtnSelDownloadPathClick);
  // toggled fires for the button losing its check as well as the one gaining it, so acting only on
  // `on` runs just the newly selected mode's handler.
  connect(RBtnSpeedMode0, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RBtnSpeedMode0Change();
  });
  for (QRadioButton* radio : {RBtnSpeedMode1, RBtnSpeedMode3})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) RBtnSpeedMode1Change();
    });
  return section;
}

QWidget* TOptionsForm::BuildInstall(QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName("InstallLyt");
  auto* column = NewSectionLayout(section);
  column->addWidget(NewText(QStringLiteral("将游戏默认安装到以下目录"), section, true));
  TxtGamesPath = NewEdit("TxtGamesPath", section);
  BtnSelGamesPath = NewButton("BtnSelGamesPath", QStringLiteral("浏览"), section);
  column->addWidget(FolderRow(TxtGamesPath, BtnSelGamesPath, section));
  column->addSpacing(6);
  CbxAutoInst = NewCheckBox("CbxAutoInst", QStringLiteral("下载完成后自动安装"), section);
  CbxInstHint = NewCheckBox("CbxInstHint", QStringLiteral("安装完成后提示我"), section);
  column->addWidget(CbxAutoInst);
  column->addWidget(CbxInstHint);
  column->addStretch(1);
  connect(BtnSelGamesPath, &QPushButton::clicked, this, &TOptionsForm::BtnSelGamesPathClick);
  return section;
}

void TOptionsForm::FormCreate() {
  NavGeneral->setChecked(true);
  ShowSection(NavGeneral);
}

void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TOptionsForm::FormShow() {
  // Every showing reloads the settings, in the order of the window's table.
  CbxAutoStartup->setChecked(ReadConfigBool(&IMvConfig::GetAutoRun));
  CbxDelConfirm->setChecked(ReadConfigBool(&IMvConfig::GetDeleteConfirm));
  TxtDownloadPath->setText(ReadConfigText(&IMvConfig::GetDownloadsPath));
  // setChecked emits toggled only when the state changes, so a loaded mode that differs from the
  // shown one enables or disables the limit fields through the handlers in BuildDownload.
  SelectSpeedMode(ReadConfigInteger(&IMvConfig::GetSpeedLimitMode, 1));
  // The value is shown as unsigned, so a negative value appears as a large number: -1 shows as
  // 4294967295.
  TxtSpeedLimit->setText(QString::number(static_cast<uint32_t>(ReadConfigInteger(&IMvConfig::GetSpeedLimitDown, 512))));
  TxtUploadSpeedLimit->setText(QString::number(static_cast<uint32_t>(ReadConfigInteger(&IMvConfig::GetSpeedLimitUp, 10))));
  TxtGamesPath->setText(ReadConfigText(&IMvConfig::GetGamesPath));
  CbxAutoInst->setChecked(ReadConfigBool(&IMvConfig::GetAutoInstall));
  CbxInstHint->setChecked(ReadConfigBool(&IMvConfig::GetInstalledTip));
}

void TOptionsForm::SelectSpeedMode(int mode) {
  QRadioButton* chosen = mode == 1 ? RBtnSpeedMode1 : mode == 3 ? RBtnSpeedMode3 : mode == 0 ? RBtnSpeedMode0 : nullptr;
  if (chosen) {
    chosen->setChecked(true);
    return;
  }
  // No button for this mode (such as 100, downloads forbidden): none stays selected.
  for (QRadioButton* radio : {RBtnSpeedMode1, RBtnSpeedMode3, RBtnSpeedMode0}) {
    // With auto-exclusive on, Qt will not let the checked button of a group be unchecked directly,
    // so exclusivity is switched off around setChecked(false) and turned back on afterwards.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
  }
}

void TOptionsForm::NavGeneralClick(QAbstractButton* button) { ShowSection(button); }

void TOptionsForm::ShowSection(QAbstractButton* button) {
  for (QAbstractButton* item : FMenu) {
    const bool chosen = item == button;
    // Checkable buttons toggle on every click, so without the transparency below a second click on
    // the chosen button would uncheck it while its section stays shown.
    item->setChecked(chosen);
    // The chosen button takes no clicks until another one is chosen.
    item->setAttribute(Qt::WA_TransparentForMouseEvents, chosen);
  }
  for (QWidget* section : FSections) section->hide();
  // Clicking FMenu[1] shows FSections[1], the download page; a button not in FMenu leaves all
  // pages hidden.
  for (size_t i = 0; i < FMenu.size(); ++i)
    if (FMenu[i] == button) FSections[i]->show();
}

void TOptionsForm::BtnSelDownloadPathClick() { ChooseFolder(TxtDownloadPath, QStringLiteral("请选择下载保存目录")); }

void TOptionsForm::BtnSelGamesPathClick() { ChooseFolder(TxtGamesPath, QStringLiteral("请选择游戏默认安装目录")); }

void TOptionsForm::ChooseFolder(QLineEdit* box, const QString& caption) {
  // The dialog opens at the box's current text and returns an empty string when the user cancels.
  const QString folder = QFileDialog::getExistingDirectory(this, caption, box->text());
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  QString text = QDir::toNativeSeparators(folder);
  // The path gets native separators and one trailing separator: on Windows "D:/Games" becomes
  // "D:\Games\", and a root such as "D:\" keeps its single separator.
  if (!text.endsWith(QDir::separator())) text += QDir::separator();
  box->setText(text);
}

// When no mode is selected (see SelectSpeedMode), neither handler runs and the fields keep the
// enabled state they had.
void TOptionsForm::RBtnSpeedMode0Change() {
  TxtSpeedLimit->setEnabled(true);
  TxtUploadSpeedLimit->setEnabled(true);
}

void TOptionsForm::RBtnSpeedMode1Change() {
  TxtSpeedLimit->setEnabled(false);
  TxtUploadSpeedLimit->setEnabled(false);
}

void TOptionsForm::OKBtnClick() {
  IMvConfig* config = GetConfig();
  config->SetAutoRun(CbxAutoStartup->isChecked());
  config->SetDeleteConfirm(CbxDelConfirm->isChecked());
  // A failed write leaves the stored value, as a damaged file does.
  WriteConfigText(&IMvConfig::SetDownloadsPath, TxtDownloadPath->text());
  // With no radio button checked, as after loading a mode that has no button such as 100,
  // SetSpeedLimitMode is not called and the stored mode is kept.
  if (RBtnSpeedMode1->isChecked())
    config->SetSpeedLimitMode(1);
  else if (RBtnSpeedMode3->isChecked())
    config->SetSpeedLimitMode(3);
  else if (RBtnSpeedMode0->isChecked())
    config->SetSpeedLimitMode(0);
  // The fallbacks 512 and 10 apply only when the field's text is not a decimal 32-bit number.
  config->SetSpeedLimitDown(LimitOf(TxtSpeedLimit, 512));
  config->SetSpeedLimitUp(LimitOf(TxtUploadSpeedLimit, 10));
  WriteConfigText(&IMvConfig::SetGamesPath, TxtGamesPath->text());
  config->SetAutoInstall(CbxAutoInst->isChecked());
  config->SetInstalledTip(CbxInstHint->isChecked());
  // Accepting comes after every setter has run, so ShowOptions' exec returns Accepted only once
  // the settings are written.
  accept();
}

}  // namespace mvgb::box
