#pragma once
// The main window's options part: the options window and the game editing window, created once
// with the main window and shown modally over it (the options from the title bar's options
// button and the tray menu, the editing window for a page's "EditGame" request). Without the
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
  TOptionsForm* OptionsForm() const { return FOptionsForm; }
  void EditGame() override;
  void SetEditGameRecord(const QString& recordText) override;
  TEditGameForm* EditGameForm() const { return FEditGameForm; }

 private:
  TMainForm* FForm = nullptr;
  TOptionsForm* FOptionsForm = nullptr;  // owned by the main window (its child window)
  TEditGameForm* FEditGameForm = nullptr;  // likewise
};

/// The status-bar text shown while the configuration module is missing.
QString ConfigMissingText();

}  // namespace mvgb::box
