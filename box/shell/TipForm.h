#pragma once
// The tip window: slides up at the bottom right of the work area after a game was installed and
// offers to start it. It closes itself after 11 seconds out of the foreground.
#include <QWidget>
#include <optional>

#include "text/Json.h"

class QLabel;
class QPushButton;
class QTimer;

namespace mvgb::box {

class TCloseButton;
class TDialogBackground;

class TTipForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTipForm(QWidget* parent = nullptr);
  /// Parses the game record; loads the icon from the file named by "icon" and shows "name".
  void SetGame(const QString& recordText);
  const std::optional<text::Json>& Game() const { return FGame; }
  int IdleTicks() const { return FIdleTicks; }

  QLabel* IconImg;
  QLabel* TxtGameName;
  QPushButton* BtnRun;
  TCloseButton* BtnClose;
  QTimer* Timer1;

 public slots:
  void BtnRunClick();
  void Timer1Timer();
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
 private:
  TDialogBackground* FBackground;
  std::optional<text::Json> FGame;
  int FIdleTicks = 0;
};

/// Creates a tip for the game record, slides it in above the bottom right of the work area, then
/// brings `mainWindow` to the foreground. The tip lives until it closes.
TTipForm* ShowTip(const QString& recordText, QWidget* mainWindow);

}  // namespace mvgb::box
