#pragma once
// The game editing window: a portal page asks to rename an installed game or change its start
// parameters; saving stores the edited record through the broker. Created once, at the first
// request, and shown modally when the main window handles WM_EDIT_GAME.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mvgb::box {

class TCloseButton;
class TDialogBackground;

class TEditGameForm : public QDialog {
  Q_OBJECT
 public:
  explicit TEditGameForm(QWidget* parent = nullptr);
  /// The record text of the game to edit, exactly as the page sent it.
  void SetRecordText(const QString& text) { FRecordText = text; }
  const QString& RecordText() const { return FRecordText; }

  QLineEdit* EdtGameName;
  QLineEdit* EdtFullPath;
  QLineEdit* EdtArguments;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
  TCloseButton* BtnClose;

 public slots:
  void FormShow();
  void BtnOKClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDialogBackground* FBackground;
  QString FRecordText;
};

}  // namespace mvgb::box
