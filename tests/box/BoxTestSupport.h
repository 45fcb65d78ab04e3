#pragma once
// Shared pieces of the box's tests: one QApplication per test process (X11 under Xvfb, or the
// offscreen platform when there is no display), the box's program folder pointed at build/bin,
// screenshots, and waiting while Qt runs.
#include <QString>
#include <functional>

class QApplication;
class QWidget;

namespace mvgb::test {

/// The test process's application, created at the first call, with the skin and fonts loaded.
QApplication& BoxTestApp();
/// Saves a picture of a window under build/screenshots/<name>.png.
void SaveScreenshot(QWidget* window, const QString& name);
/// Runs the event loop until `done` answers true or `timeoutMs` passed; the last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

}  // namespace mvgb::test
