#pragma once
// TOptionsForm: the options window "设置" (579 x 384, borderless in the box's look). A left menu
// chooses one of three sections — general, downloads, installs — and OK stores every control
// through the shared configuration object; every showing reloads them from it.
#include <QDialog>
#include <array>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mvgb::box {

class TCloseButton;
class TDialogBackground;

class TOptionsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsForm(QWidget* owner = nullptr);

  // Handlers (published names of the window).
  void NavGeneralClick(QAbstractButton* button);  // all three menu buttons
  void BtnSelDownloadPathClick();
  void BtnSelGamesPathClick();
  void RBtnSpeedMode0Change();
  void RBtnSpeedMode1Change();  // modes 1 and 3
  void OKBtnClick();

  // Controls (names as the window designer gave them; also their object names).
  QAbstractButton* NavGeneral;
  QAbstractButton* NavDownload;
  QAbstractButton* NavInstall;
  QWidget* GeneralLyt;
  QWidget* DownloadLyt;
  QWidget* InstallLyt;
  QCheckBox* CbxAutoStartup;
  QCheckBox* CbxDelConfirm;
  QLineEdit* TxtDownloadPath;
  QPushButton* BtnSelDownloadPath;
  QRadioButton* RBtnSpeedMode1;
  QRadioButton* RBtnSpeedMode3;
  QRadioButton* RBtnSpeedMode0;
  QLineEdit* TxtSpeedLimit;
  QLineEdit* TxtUploadSpeedLimit;
  QLineEdit* TxtGamesPath;
  QPushButton* BtnSelGamesPath;
  QCheckBox* CbxAutoInst;
  QCheckBox* CbxInstHint;
  QPushButton* OKBtn;
  QPushButton* CancenBtn;
  TCloseButton* BtnClose;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  QWidget* BuildGeneral(QWidget* parent);
  QWidget* BuildDownload(QWidget* parent);
  QWidget* BuildInstall(QWidget* parent);
  /// Shows the section of the menu button (by its tab order) and keeps that button pressed.
  void ShowSection(QAbstractButton* button);
  /// The folder chooser; a chosen folder that exists goes into `box` with a trailing separator.
  void ChooseFolder(QLineEdit* box, const QString& caption);
  /// Selects the radio button of a speed mode; any other mode selects none.
  void SelectSpeedMode(int mode);

  TDialogBackground* FBackground;
  std::array<QAbstractButton*, 3> FMenu{};
  std::array<QWidget*, 3> FSections{};
};

}  // namespace mvgb::box
