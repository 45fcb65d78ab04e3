/*
 * Edits one game record that arrives as JSON text. The user can change the name and start
 * parameters; the executable path is only shown. The record text must be set before the window is
 * shown, because each showing parses it and fills the three fields from its "name", "fullFileName"
 * and "parameters" members. Saving parses the same text again, overwrites only "name" and
 * "parameters", hands the whole object to broker::UpdateItem and accepts. Cancel and the close
 * button reject without storing anything.
 */
#include "options/EditGameForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "broker/BrokerClient.h"
#include "shell/DialogFrame.h"
#include "shell/PictureButton.h"
#include "shell/StyleBook.h"
#include "text/Json.h"

namespace mvgb::box {
namespace {

constexpr int kWidth = 390;
constexpr int kHeight = 196;
constexpr int kInset = 5;
constexpr int kTitleHeight = 24;

// Lays out one labelled row at height `top`: the caption sits at x 20 (70 wide), and the edit runs
// from x 90 to 20 px short of the body's right edge. With the 378 px body this form builds, the
// edit is 268 wide and ends at 358.
QLineEdit* NewField(QWidget* body, const char* name, const QString& label, int top) {
  auto* caption = new QLabel(label, body);
  caption->setGeometry(20, top, 70, 24);
  SetTextColour(caption, QColor("#FF333333"));
  auto* edit = new QLineEdit(body);
  edit->setObjectName(name);
  edit->setGeometry(90, top, body->width() - 110, 24);
  return edit;
}

QPushButton* NewButton(QWidget* body, const char* name, const QString& text) {
  auto* button = new QPushButton(text, body);
  button->setObjectName(name);
  button->setFixedSize(80, 24);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Gives nullopt both for text that does not parse and for JSON that is not an object, such as an
// array or a number, so callers can read and write members by name.
std::optional<text::Json> ParseRecord(const QString& text) {
  std::optional<text::Json> record = text::ParseJson(text.toStdString());
  if (!record || !record->is_object()) return std::nullopt;
  return record;
}

}  // namespace

TEditGameForm::TEditGameForm(QWidget* parent) : QDialog(parent) {
  setObjectName("EditGameForm");
  setWindowTitle(QStringLiteral("编辑参数"));
  MakeBorderless(this);
  setFixedSize(kWidth, kHeight);
  FBackground = new TDialogBackground(this, kInset, kTitleHeight);
  const QRect title = FBackground->TitleRect();
  auto* caption = new QLabel(QStringLiteral("编辑参数"), FBackground);
  caption->setFont(TStyleBook::UiFont(12, true));
  SetTextColour(caption, Qt::white);
  caption->setGeometry(title.adjusted(8, 0, -28, 0));
  BtnClose = new TCloseButton("BtnClose", FBackground);
  BtnClose->move(title.right() - 22, title.top());

  auto* body = new QWidget(FBackground);
  body->setGeometry(FBackground->BodyRect());
  body->setAutoFillBackground(true);
  QPalette white = body->palette();
  white.setColor(QPalette::Window, Qt::white);
  body->setPalette(white);
  EdtGameName = NewField(body, "EdtGameName", QStringLiteral("游戏名称"), 14);
  EdtFullPath = NewField(body, "EdtFullPath", QStringLiteral("执行文件"), 46);
  // Shown for reference only: BtnOKClick never reads this field, so the stored path cannot change
  // from here.
  EdtFullPath->setReadOnly(true);
  EdtFullPath->setEnabled(false);
  EdtArguments = NewField(body, "EdtArguments", QStringLiteral("启动参数"), 78);
  BtnOK = NewButton(body, "BtnOK", QStringLiteral("保存"));
  BtnCancel = NewButton(body, "BtnCancel", QStringLiteral("取消"));
  // The body is 378 x 160 (186 minus the 24 px title and the 1 px outline). Cancel goes 20 px from
  // its right and 12 px from its bottom, at (278, 124), and OK 10 px to its left, at (188, 124).
  BtnCancel->move(body->width() - 80 - 20, body->height() - 24 - 12);
  BtnOK->move(BtnCancel->x() - 80 - 10, BtnCancel->y());
  BtnOK->setDefault(true);

  connect(BtnOK, &QPushButton::clicked, this, &TEditGameForm::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnClose, &QAbstractButton::clicked, this, &QDialog::reject);
  MyStyle().Apply(this);
  FBackground->ApplyStyle(MyStyle());
}

void TEditGameForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TEditGameForm::FormShow() {
  // A record that does not parse leaves the fields as they were.
  const std::optional<text::Json> record = ParseRecord(FRecordText);
  if (!record) return;
  EdtGameName->setText(QString::fromStdString(text::JsonString(*record, "name")));
  EdtFullPath->setText(QString::fromStdString(text::JsonString(*record, "fullFileName")));
  EdtArguments->setText(QString::fromStdString(text::JsonString(*record, "parameters")));
}

void TEditGameForm::BtnOKClick() {
  // Only the two edited members change; everything else goes back as the page sent it. A
  // failure to store is not shown: the window closes with OK in any case.
  if (std::optional<text::Json> record = ParseRecord(FRecordText)) {
    (*record)["name"] = EdtGameName->text().toStdString();
    (*record)["parameters"] = EdtArguments->text().toStdString();
    broker::UpdateItem(*record);
  }
  accept();
}

}  // namespace mvgb::box
