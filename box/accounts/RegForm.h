#pragma once
// TRegForm: the registration window. It shows the content server's sign-up page in an embedded
// browser (no context menu, no scroll bars, no text selection, no reload) and closes with OK when
// the page reports a registration through its external object; the main window then signs the
// new account in. Each registration gets a window of its own.
#include <QDialog>

class QLabel;
class QWebEngineView;

namespace mvgb::box {

class TCloseButton;
class TDialogBackground;
class TRegisterPage;

class TRegForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRegForm(QWidget* owner);

  /// Keeps what the page reported and closes the window with OK.
  void SetRegResult(const QString& userName, const QString& password);
  void CloseBtnClick();

  QString RegUserName;
  QString RegPassword;  // in clear, as the page handed it over; only its digest leaves the box's memory
  QLabel* TxtTitle;
  TCloseButton* CloseBtn;
  QWebEngineView* EWB;
  TRegisterPage* Page() const { return FPage; }

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow

 private:
  TDialogBackground* FBackground;
  TRegisterPage* FPage;
  QString FContentServer;
};

}  // namespace mvgb::box
