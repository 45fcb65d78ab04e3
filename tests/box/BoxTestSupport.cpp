/*
 * Gives the box's tests one lazily built QApplication, window screenshots, and a polling wait that
 * keeps Qt's events running.
 */
#include "BoxTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include "TestSupport.h"
#include "shell/ProductFolders.h"
#include "shell/Resource.h"
#include "shell/StyleBook.h"

namespace mvgb::test {

QApplication& BoxTestApp() {
  // Built once by a static initializer, so every later call returns the same app; argc and argv
  // are static because QApplication keeps references to them after construction.
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "box-test";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    box::SetProgramDirForTesting(ProgramDir());
    box::TResource::Load();
    box::TStyleBook::InstallFonts();
    return a;
  }();
  return *app;
}

void SaveScreenshot(QWidget* window, const QString& name) {
  const QString dir = QStringLiteral(MVGB_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  window->grab().save(dir + "/" + name + ".png", "PNG");
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Past the limit, one last check, so a condition met during the final slice still counts.
    if (clock.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace mvgb::test
