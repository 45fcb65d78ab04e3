#include "downloads/RunningInstalls.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

#include "shell/BoxMessages.h"
#include "shell/MessageBoxForm.h"

namespace mvgb::box::RunningInstalls {
namespace {
// Touched on the user-interface thread only.
int running = 0;
bool waiting = false;
bool stopWaiting = false;
}  // namespace

void Started() { ++running; }

void Ended() {
  if (running > 0) --running;
}

int Count() { return running; }

bool Waiting() { return waiting; }

void StopWaiting() { stopWaiting = true; }

void WaitUntilNoneRun() {
  if (running == 0) return;
  std::fprintf(stderr, "MvGameBox: waiting for %d installation(s) to finish\n", running);
  // The window is gone by now: a notice says why the box is still there, and lets the user end
  // it at once (a setup program that never ends would otherwise keep it for good).
  TMessageBoxForm notice;
  notice.Prepare(QString::fromUtf8(kApplicationTitle),
                 QStringLiteral("正在完成 %1 个游戏的安装，完成后米沃游戏盒将退出。").arg(running), mbOK);
  notice.BtnOK->setText(QStringLiteral("立即退出"));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect over = screen->availableGeometry();
    notice.move(over.left() + (over.width() - notice.width()) / 2, over.top() + (over.height() - notice.height()) / 2);
  }
  notice.show();
  waiting = true;
  // Each answer arrives as an event, and handling it ends the installation: the wait wakes for it.
  while (running > 0 && notice.isVisible() && !stopWaiting)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  waiting = false;
  if (running > 0) std::fprintf(stderr, "MvGameBox: ended by the user with %d installation(s) unfinished\n", running);
}

}  // namespace mvgb::box::RunningInstalls
