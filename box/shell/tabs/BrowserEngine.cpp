/*
 * Sets process-wide engine options that must exist before the QApplication is created.
 */
#include "shell/tabs/BrowserEngine.h"

#include <QCoreApplication>
#include <QByteArray>
#include <unistd.h>

#include "shell/tabs/ResSchemeHandler.h"

namespace mvgb::box {

void PrepareBrowserEngine() {
  TResSchemeHandler::RegisterScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (geteuid() == 0) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Appended only when absent; trimmed drops the leading space if the variable was empty.
    if (!flags.contains("--no-sandbox")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
  }
}

}  // namespace mvgb::box
