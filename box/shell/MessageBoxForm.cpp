/*
 * Builds and shows the box's modal message window: a borderless fixed 320 x 150 dialog with a
 * title strip and close button over a white body that shows a drawn symbol, the message and up to
 * three buttons. Every button ends the dialog through done() with its TMessageResult, and reject()
 * maps Escape or a window close to mrClose, so exec() always answers one of these codes.
 * ShowMessageBox creates the form, centres it, calls Prepare to pick the visible buttons, and then
 * runs it.
 */
#include "shell/MessageBoxForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <exception>

#include "shell/DialogFrame.h"
#include "shell/PictureButton.h"
#include "shell/StyleBook.h"

namespace mvgb::box {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 150;
constexpr int kInset = 5;
constexpr int kTitleHeight = 24;

// The white content area with the grey symbol (an exclamation mark in a circle).
class TContentArea : public QWidget {
 public:
  // The object name lets the style sheet from MyStyle() address the body.
  explicit TContentArea(QWidget* parent) : QWidget(parent) { setObjectName("Content"); }
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath symbol;
    symbol.addEllipse(QRectF(20, 18, 50, 50));
    QPainterPath mark;
    mark.addRoundedRect(QRectF(42, 28, 6, 22), 3, 3);
    mark.addEllipse(QRectF(41.5, 53, 7, 7));
    // Subtracting the mark from the circle cuts it out, so the white background shows through as
    // the exclamation mark.
    p.fillPath(symbol.subtracted(mark), QColor("#FF737373"));
  }
};

// Each click ends `dialog` with `result`, which becomes the return value of exec().
QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, int result, QDialog* dialog) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFixedSize(80, 24);
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
  return button;
}

}  // namespace

TMessageBoxForm::TMessageBoxForm(QWidget* owner) : QDialog(owner) {
  setObjectName("MessageBoxForm");
  MakeBorderless(this);
  setFixedSize(kWidth, kHeight);
  FBackground = new TDialogBackground(this, kInset, kTitleHeight);
  const QRect title = FBackground->TitleRect();
  TxtTitle = new QLabel(FBackground);
  TxtTitle->setObjectName("TxtTitle");
  TxtTitle->setFont(TStyleBook::UiFont(12, true));
  SetTextColour(TxtTitle, Qt::white);
  // The label stops 28 pixels short of the right edge so it never runs under the 20-wide close
  // button placed 22 pixels from that edge.
  TxtTitle->setGeometry(title.adjusted(8, 0, -28, 0));
  BtnClose = new TCloseButton("BtnClose", FBackground);
  BtnClose->move(title.right() - 22, title.top());
  connect(BtnClose, &QAbstractButton::clicked, this, [this] { done(mrClose); });

  auto* content = new TContentArea(FBackground);
  content->setGeometry(FBackground->BodyRect());
  TxtContent = new QLabel(content);
  TxtContent->setObjectName("TxtContent");
  // The text starts at x 80, just right of the symbol circle that ends at x 70, and spans the same
  // 50-pixel height from y 18.
  TxtContent->setGeometry(80, 18, 210, 50);
  TxtContent->setWordWrap(true);
  TxtContent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetTextColour(TxtContent, QColor("#FF333333"));
  BtnOK = NewButton(content, "BtnOK", QStringLiteral("确定"), mrOk, this);
  BtnYes = NewButton(content, "BtnYes", QStringLiteral("是"), mrYes, this);
  BtnNo = NewButton(content, "BtnNo", QStringLiteral("否"), mrNo, this);
  const int w = content->width();
  // OK is centred and No sits 12 pixels from the right with Yes 8 pixels to its left; in a body
  // 300 wide, OK is at 110, No at 208 and Yes at 120.
  BtnOK->move((w - 80) / 2, 78);
  BtnNo->move(w - 80 - 12, 78);
  BtnYes->move(w - 2 * 80 - 12 - 8, 78);
  MyStyle().Apply(this);
  FBackground->ApplyStyle(MyStyle());
}

void TMessageBoxForm::Prepare(const QString& title, const QString& text, int buttons) {
  setWindowTitle(title);
  TxtTitle->setText(title);
  TxtContent->setText(text);
  // The bits select the buttons, so mbYesNo (3) shows Yes and No and hides OK; with 0, only the
  // close button or Escape can end the dialog.
  BtnYes->setVisible(buttons & mbYes);
  BtnNo->setVisible(buttons & mbNo);
  BtnOK->setVisible(buttons & mbOK);
}

void TMessageBoxForm::reject() { done(mrClose); }

int ShowMessageBox(QWidget* owner, const QString& title, const QString& text, int buttons) {
  try {
    // The dialog takes the owner's top-level window as its parent, even when `owner` is a child
    // control.
    TMessageBoxForm form(owner ? owner->window() : nullptr);
    const QRect over = owner ? owner->window()->frameGeometry()
                             : QGuiApplication::primaryScreen()->availableGeometry();
    // Halves rounded toward zero, as integer division does.
    form.move(over.left() + (over.width() - form.width()) / 2, over.top() + (over.height() - form.height()) / 2);
    form.Prepare(title, text, buttons);
    return form.exec();
  } catch (const std::exception&) {
    return mrNone;
  }
}

}  // namespace mvgb::box
