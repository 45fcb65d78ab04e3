#pragma once
// The main window's options part: the options window and the game editing window, each created
// at its first use and kept from then on, shown modally over the main window (the options from
// the title bar's options button and the tray menu, the editing window for a page's "EditGame"
// request). Neither is built at start: the main window shows without them. Without the
// configuration module the status bar says once that settings cannot be saved.
#include "shell/MainFormParts.h"

class QLabel;

namespace mvgb::box {

class TEditGameForm;
class TOptionsForm;

class TOptionsPart : public IGamesPart {
 public:
  ~TOptionsPart() override;
  void Attach(TMainForm& form) override;
  bool ShowOptions() override;
  /// The options window, created now when it does not exist yet (null before Attach).
  TOptionsForm* OptionsForm();
  void EditGame() override;
  bool SetEditGameRecord(const QString& recordText) override;
  /// The game editing window, created now when it does not exist yet (null before Attach).
  TEditGameForm* EditGameForm();

 private:
  TMainForm* FForm = nullptr;
  TOptionsForm* FOptionsForm = nullptr;  // owned by the main window (its child window) once made
  TEditGameForm* FEditGameForm = nullptr;  // likewise
};

/// The status-bar text shown while the configuration module is missing.
QString ConfigMissingText();

}  // namespace mvgb::box
