#pragma once
// Shared pieces of the options tests: a main window holding only the options part and a
// download list that counts how often the options were applied, and acting on a modal window
// once it is on the screen.
#include <QApplication>
#include <QString>
#include <functional>
#include <memory>

#include "shell/MainForm.h"

class QWidget;

namespace mvgb::test {

class TCountingDownloads : public box::IDownloadsPart {
 public:
  void Attach(box::TMainForm&) override {}
  void DownloadFromUrl(const QString&) override {}
  void StopAllDownloads() override {}
  void OptionsApplied() override { ++Applied; }
  int Applied = 0;
};

/// A shown main window with the options part (and the counting download list in `downloads`).
std::unique_ptr<box::TMainForm> OpenMainWindow(TCountingDownloads*& downloads);

/// Runs `act` once a visible top-level window of type T appears (modal windows block the test's
/// own call; the action runs inside their event loop). The action gets the window.
template <class T>
void WhenShown(std::function<void(T*)> act);
void WhenShownWidget(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& act);

template <class T>
void WhenShown(std::function<void(T*)> act) {
  WhenShownWidget(
      []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
        return nullptr;
      },
      [act](QWidget* w) { act(static_cast<T*>(w)); });
}

}  // namespace mvgb::test
