/*
 * Builds a fixed-size borderless dialog with two fields for the download and upload limits in
 * KB/s, filled from the configuration on each show. OK writes speed-limit mode 0 and both parsed
 * limits, then accepts. Cancel rejects, and the title bar's close button ends with kClosed;
 * neither writes anything. A field whose text is not a plain number within range is stored as its
 * fallback, 512 for download and 10 for upload.
 */
#include "downloads/CustomSpeedForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "options/ConfigClient.h"
#include "shell/DialogFrame.h"
#include "shell/PictureButton.h"
#include "shell/StyleBook.h"

namespace mvgb::box {
namespace {

constexpr int kInset = 5;
constexpr int kTitleHeight = 28;

/// The text as an unsigned decimal number within the 32-bit signed range; `fallback` otherwise.
int32_t ParseLimit(const QString& text, int32_t fallback) {
  bool ok = false;
  // Only base 10 is accepted, after trimming: " 300 " gives 300, while an empty text, "abc" or
  // "-5" gives the fallback.
  const uint value = text.trimmed().toUInt(&ok, 10);
  // "2147483648" parses as unsigned but exceeds INT32_MAX and falls back. A leading '+' is
  // rejected by its own test, so "+5" also falls back.
  if (!ok || value > static_cast<uint>(INT32_MAX) || text.trimmed().startsWith('+')) return fallback;
  return static_cast<int32_t>(value);
}

QLineEdit* NewEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setFont(TStyleBook::UiFont(12));
  edit->setFixedSize(90, 24);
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

}  // namespace

TCustomSpeedForm::TCustomSpeedForm(QWidget* owner) : QDialog(owner) {
  setObjectName("CustomSpeedForm");
  setWindowTitle(QStringLiteral("自定义限速"));
  MakeBorderless(this);
  setFixedSize(300, 180);
  FBackground = new TDialogBackground(this, kInset, kTitleHeight);
  const QRect title = FBackground->TitleRect();
  auto* caption = new QLabel(windowTitle(), FBackground);
  caption->setObjectName("TxtTitle");
  caption->setFont(TStyleBook::UiFont(13, true));
  SetTextColour(caption, Qt::white);
  caption->setGeometry(title.adjusted(10, 0, -30, 0));
  BtnClose = new TCloseButton("BtnClose", FBackground);
  // Centring uses a fixed button height of 20 pixels.
  BtnClose->move(title.right() - 24, title.top() + (title.height() - 20) / 2);
  // The value 11 differs from Accepted (1) and Rejected (0), so the caller can tell the close
  // button from Cancel.
  connect(BtnClose, &QAbstractButton::clicked, this, [this] { done(kClosed); });

  auto* body = new QWidget(FBackground);
  body->setGeometry(FBackground->BodyRect());
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 16, 24, 12);
  column->setSpacing(10);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(10);
  TxtSpeed = NewEdit("TxtSpeed", body);
  TxtUploadSpeed = NewEdit("TxtUploadSpeed", body);
  const std::pair<QString, QLineEdit*> rows[] = {{QStringLiteral("最大下载速度"), TxtSpeed},
                                                 {QStringLiteral("最大上传速度"), TxtUploadSpeed}};
  int r = 0;
  for (const auto& [text, edit] : rows) {
    auto* label = new QLabel(text, body);
    label->setFont(TStyleBook::UiFont(12));
    label->setBuddy(edit);
    grid->addWidget(label, r, 0);
    grid->addWidget(edit, r, 1);
    grid->addWidget(new QLabel(QStringLiteral("KB/s"), body), r, 2);
    ++r;
  }
  column->addLayout(grid);
  column->addStretch(1);
  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  BtnOk = NewButton("BtnOk", QStringLiteral("确定"), body);
  BtnCancel = NewButton("BtnCancel", QStringLiteral("取消"), body);
  // As the default button, OK is triggered by Enter in either field.
  BtnOk->setDefault(true);
  footer->addWidget(BtnOk);
  footer->addWidget(BtnCancel);
  column->addLayout(footer);
  connect(BtnOk, &QPushButton::clicked, this, &TCustomSpeedForm::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  MyStyle().Apply(this);
  FBackground->ApplyStyle(MyStyle());
}

void TCustomSpeedForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  int32_t down = 0, up = 0;
  GetConfig()->GetSpeedLimitDown(&down);
  GetConfig()->GetSpeedLimitUp(&up);
  // Stored values are shown as unsigned: a stored -1 appears as 4294967295, and pressing OK
  // without editing it stores the fallback, because that number exceeds INT32_MAX.
  TxtSpeed->setText(QString::number(static_cast<uint32_t>(down)));
  TxtUploadSpeed->setText(QString::number(static_cast<uint32_t>(up)));
  // Focusing and selecting the download field lets typing replace its value at once.
  TxtSpeed->setFocus();
  TxtSpeed->selectAll();
}

void TCustomSpeedForm::BtnOkClick() {
  IMvConfig* config = GetConfig();
  // The mode is written first, then each limit, each with its own fallback.
  config->SetSpeedLimitMode(0);
  config->SetSpeedLimitDown(ParseLimit(TxtSpeed->text(), 512));
  config->SetSpeedLimitUp(ParseLimit(TxtUploadSpeed->text(), 10));
  accept();
}

}  // namespace mvgb::box
