#pragma once
// The box's own modal message window, in the box's look.
#include <QDialog>

class QLabel;

namespace mvgb::box {

class TCloseButton;
class TDialogBackground;

/// The visible buttons of ShowMessageBox, as bits.
enum TMessageButtons : int { mbYes = 1, mbNo = 2, mbOK = 4, mbYesNo = mbYes | mbNo };
/// The results of ShowMessageBox.
enum TMessageResult : int { mrNone = 0, mrOk = 1, mrYes = 6, mrNo = 7, mrClose = 11 };

class TMessageBoxForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMessageBoxForm(QWidget* owner = nullptr);
  /// Title, text and the buttons whose bits are set.
  void Prepare(const QString& title, const QString& text, int buttons);
  QLabel* TxtTitle;
  QLabel* TxtContent;
  QPushButton* BtnOK;
  QPushButton* BtnYes;
  QPushButton* BtnNo;
  TCloseButton* BtnClose;
 protected:
  void reject() override;  // any other way of closing counts as the close button
 private:
  TDialogBackground* FBackground;
};

/// Shows a message window owned by `owner` (centred over it; over the screen without owner) and
/// answers the pressed button: 1 OK, 6 Yes, 7 No, 11 close button, 0 when it could not be shown.
int ShowMessageBox(QWidget* owner, const QString& title, const QString& text, int buttons);

}  // namespace mvgb::box
