#pragma once
// TCustomSpeedForm "自定义限速": the download and upload limits of the custom speed mode. OK
// stores mode 0 with both limits (512 and 10 KB/s for texts that are no number); close and
// Cancel store nothing. Dragging the background moves the window.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace mvgb::box {

class TCloseButton;
class TDialogBackground;

class TCustomSpeedForm : public QDialog {
  Q_OBJECT
 public:
  /// The result of the title bar's close button.
  static constexpr int kClosed = 11;

  explicit TCustomSpeedForm(QWidget* owner = nullptr);

  void BtnOkClick();

  QLineEdit* TxtSpeed;
  QLineEdit* TxtUploadSpeed;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;
  TCloseButton* BtnClose;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDialogBackground* FBackground;
};

}  // namespace mvgb::box
