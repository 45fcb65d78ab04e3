/*
 * Shows a failure's message in an OK-only message box titled with the application title, over the
 * active window.
 */
#include "shell/ErrorDisplay.h"

#include <QApplication>

#include "shell/BoxMessages.h"
#include "shell/MessageBoxForm.h"

namespace mvgb::box {

void ShowTopLevelError(const QString& message) {
  ShowMessageBox(QApplication::activeWindow(), QString::fromUtf8(kApplicationTitle), message, mbOK);
}

}  // namespace mvgb::box
