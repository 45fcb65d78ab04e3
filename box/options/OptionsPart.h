#pragma once
// The main window's options part: the options window, created once with the main window and
// shown modally over it from the title bar's options button and the tray menu. Without the
// configuration module the status bar says once that settings cannot be saved.
#include "shell/MainFormParts.h"

class QLabel;

namespace mvgb::box {

class TOptionsForm;

class TOptionsPart : public IGamesPart {
 public:
  ~TOptionsPart() override;
  void Attach(TMainForm& form) override;
  bool ShowOptions() override;
  TOptionsForm* OptionsForm() const { return FOptionsForm; }

 private:
  TMainForm* FForm = nullptr;
  TOptionsForm* FOptionsForm = nullptr;  // owned by the main window (its child window)
};

/// The status-bar text shown while the configuration module is missing.
QString ConfigMissingText();

}  // namespace mvgb::box
