/*
 * Builds a shown main window for the options tests, and runs code on a window that appears later,
 * polling from a timer because a modal window's loop blocks the test's own call.
 */
#include "OptionsTestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include "BoxTestSupport.h"
#include "options/OptionsPart.h"

namespace mvgb::test {

std::unique_ptr<box::TMainForm> OpenMainWindow(TCountingDownloads*& downloads) {
  box::TMainFormParts parts;
  parts.Games = std::make_unique<box::TOptionsPart>();
  auto counting = std::make_unique<TCountingDownloads>();
  // The raw pointer stays valid only while the returned form owns the counting part.
  downloads = counting.get();
  parts.Downloads = std::move(counting);
  auto form = std::make_unique<box::TMainForm>(std::move(parts), [] { return false; });
  form->show();
  // Null means the window never got exposed, so callers must check before use.
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}

void WhenShownWidget(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& act) {
  // Polls on the event loop (the modal window's own loop once it runs) until the window is there.
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, find, act] {
    QWidget* window = find();
    // A window found but not yet exposed is tried again on the next 10 ms tick.
    if (!window || !window->windowHandle() || !window->windowHandle()->isExposed()) return;
    poll->stop();
    // deleteLater rather than delete, because the timer is still inside its own timeout signal
    // here.
    poll->deleteLater();
    act(window);
  });
  poll->start();
}

}  // namespace mvgb::test
