#include "shell/tabs/BrowserEngine.h"

#include <QCoreApplication>
#include <QByteArray>
#include <unistd.h>

#include "shell/tabs/ResSchemeHandler.h"

namespace mvgb::box {

void PrepareBrowserEngine() {
  TResSchemeHandler::RegisterScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // The portal's tabs are pages of one site: they share one renderer process rather than start
  // one each (pages of other sites still get their own).
  if (!flags.contains("--process-per-site")) flags += " --process-per-site";
  if (geteuid() == 0 && !flags.contains("--no-sandbox")) flags += " --no-sandbox";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

}  // namespace mvgb::box
