/*
 * Builds the tip window shown after an installation: a frameless, always-on-top tool window with a
 * caption, the game's icon and name, and a button that starts the game through the broker. SetGame
 * parses the game record into FGame, which BtnRunClick later reads. A one-second timer counts the
 * seconds the tip is not the active window, and a mouse press in any of its child widgets resets
 * that count. When the count passes the limit the tip closes and, since it deletes on close, is
 * destroyed. ShowTip creates a tip, slides it into place pixel by pixel, then brings the main
 * window forward.
 */
#include "shell/TipForm.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "broker/BrokerClient.h"
#include "games/GamePlayClock.h"
#include "shell/BoxMessages.h"
#include "shell/DialogFrame.h"
#include "shell/ErrorDisplay.h"
#include "shell/PictureButton.h"
#include "shell/StyleBook.h"

namespace mvgb::box {
namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 146;
constexpr int kIdleTicksToClose = 10;  // closes when the count exceeds this: 11 seconds

class TWhiteArea : public QWidget {
 public:
  explicit TWhiteArea(QWidget* parent) : QWidget(parent) {}
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The line at y 76 lies between the status label, which ends at y 56, and the run button,
    // which starts at y 84. It is inset 10 pixels from each side.
    p.fillRect(QRect(10, 76, width() - 20, 1), QColor("#FFE0E0E0"));  // separator line
  }
};

}  // namespace

TTipForm::TTipForm(QWidget* parent) : QWidget(parent) {
  setObjectName("TipForm");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  MakeBorderless(this);
  setAttribute(Qt::WA_DeleteOnClose);  // closing a tip destroys it
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setFixedSize(kWidth, kHeight);
  FBackground = new TDialogBackground(this, 5, 24);
  const QRect title = FBackground->TitleRect();
  auto* caption = new QLabel(QString::fromUtf8(kApplicationTitle), FBackground);
  caption->setFont(TStyleBook::UiFont(12, true));
  SetTextColour(caption, Qt::white);
  // 28 pixels are left free at the right for the close button, which is placed 22 pixels left of
  // the title's right edge.
  caption->setGeometry(title.adjusted(8, 0, -28, 0));
  BtnClose = new TCloseButton("BtnClose", FBackground);
  BtnClose->move(title.right() - 22, title.top());
  connect(BtnClose, &QAbstractButton::clicked, this, &QWidget::close);

  auto* area = new TWhiteArea(FBackground);
  area->setGeometry(FBackground->BodyRect());
  IconImg = new QLabel(area);
  IconImg->setObjectName("IconImg");
  IconImg->setGeometry(16, 12, 48, 48);
  IconImg->setAlignment(Qt::AlignCenter);
  TxtGameName = new QLabel(area);
  TxtGameName->setObjectName("TxtGameName");
  TxtGameName->setGeometry(74, 14, area->width() - 84, 20);
  SetTextColour(TxtGameName, QColor("#FF333333"));
  auto* done = new QLabel(QStringLiteral("安装完成"), area);
  done->setGeometry(74, 38, 120, 18);
  SetTextColour(done, QColor("#FF737373"));
  BtnRun = new QPushButton(QStringLiteral("启动游戏"), area);
  BtnRun->setObjectName("BtnRun");
  BtnRun->setGeometry(16, 84, 80, 22);
  BtnRun->setFont(TStyleBook::UiFont(12, true));
  BtnRun->setCursor(Qt::PointingHandCursor);
  connect(BtnRun, &QPushButton::clicked, this, &TTipForm::BtnRunClick);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TTipForm::Timer1Timer);
  // Counting starts when the window is created, so the seconds spent sliding in already count
  // unless the tip is active.
  Timer1->start();

  // A click anywhere in the tip brings it to the foreground, as the system does with windows.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  // The style is applied after every child exists, so the sheet reaches all the controls. The
  // dialog background then takes its own entries.
  MyStyle().Apply(this);
  FBackground->ApplyStyle(MyStyle());
}

void TTipForm::SetGame(const QString& recordText) {
  // Everything is cleared first. An unparsable record, or one that is not an object, leaves an
  // empty tip whose run button only closes it.
  FGame.reset();
  IconImg->clear();
  TxtGameName->clear();
  auto record = text::ParseJson(recordText.toStdString());
  if (!record || !record->is_object()) return;
  FGame = *record;
  const QString icon = QString::fromStdString(text::JsonString(*record, "icon"));
  QPixmap picture;
  // A missing or unreadable icon file leaves the label empty. A loaded icon is fitted into 48×48
  // while keeping its aspect ratio.
  if (!icon.isEmpty() && picture.load(icon))
    IconImg->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  TxtGameName->setText(QString::fromStdString(text::JsonString(*record, "name")));
}

void TTipForm::BtnRunClick() {
  if (FGame) {
    // The request is the whole game record with "verb" and "file" added, so the record's other
    // fields go to the broker as well.
    text::Json request = *FGame;
    request["verb"] = "open";
    request["file"] = text::JsonString(*FGame, "fullFileName");
    const broker::TBrokerResult result = broker::CallBroker("System.ShellExecute", text::WriteCompact(request));
    if (!result.ok) {
      // Not swallowed here: the failure reaches the user, and the tip stays open.
      ShowTopLevelError(QString::fromStdString(result.error));
      return;
    }
    // A call that got through but whose reply reports failure still closes the tip. Only a
    // successful reply starts the play clock, with the process id that reply names.
    if (broker::ReplySucceeded(result.reply))
      TGamePlayClock::Instance().Started(*FGame, broker::StartedProcessId(result.reply));
  }
  close();
}

void TTipForm::Timer1Timer() {
  // An active tick resets the count to 0, so only an unbroken run of inactive seconds closes the
  // tip.
  if (isActiveWindow())
    FIdleTicks = 0;
  else
    ++FIdleTicks;
  if (FIdleTicks > kIdleTicksToClose) close();
}

bool TTipForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    activateWindow();
    FIdleTicks = 0;
  }
  // The press is not consumed, so the clicked control still receives it and the run and close
  // buttons work as usual.
  return QWidget::eventFilter(watched, event);
}

TTipForm* ShowTip(const QString& recordText, QWidget* mainWindow) {
  // A QPointer, because the tip can be closed and deleted while processEvents runs below. The
  // pointer then reads null and the loop stops.
  QPointer<TTipForm> tip = new TTipForm();
  tip->SetGame(recordText);
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const int left = work.left() + work.width() - tip->width() - 1;
  const int finalTop = work.top() + work.height() - tip->height() - 1;
  // With the 146-pixel tip, finalTop is 147 pixels above this start, so the loop takes 147 steps
  // of about 10 ms each. It blocks the caller for that time while still handling events.
  int top = work.top() + work.height();  // just below the visible area
  tip->move(left, top);
  tip->show();
  while (tip && top > finalTop) {
    QThread::msleep(10);
    QCoreApplication::processEvents();
    if (!tip) break;
    tip->move(left, --top);
  }
  // Raising the main window takes the foreground from the tip, which stays visible through its
  // stay-on-top flag.
  if (mainWindow) {
    mainWindow->raise();
    mainWindow->activateWindow();
  }
  // Null when the tip was closed before the slide ended.
  return tip.data();
}

}  // namespace mvgb::box
