#include "options/OptionsPart.h"

#include <QBoxLayout>
#include <QLabel>

#include "options/ConfigClient.h"
#include "options/EditGameForm.h"
#include "options/OptionsForm.h"
#include "shell/MainForm.h"
#include "shell/StyleBook.h"

namespace mvgb::box {

QString ConfigMissingText() { return QStringLiteral("未找到配置模块，设置无法保存"); }

TOptionsPart::~TOptionsPart() = default;

void TOptionsPart::Attach(TMainForm& form) {
  FForm = &form;
  if (ConfigModuleBound()) return;
  // Said once, beside the version text: the box runs on default settings and stores nothing.
  auto* notice = new QLabel(ConfigMissingText(), form.BottomLyt);
  notice->setObjectName("TxtConfigMissing");
  notice->setFont(form.TxtVersionName->font());
  SetTextColour(notice, QColor("#FFFFF2A8"));
  if (auto* row = qobject_cast<QBoxLayout*>(form.BottomLyt->layout()))
    row->insertWidget(row->indexOf(form.TxtVersionName) + 1, notice);
}

TOptionsForm* TOptionsPart::OptionsForm() {
  if (!FOptionsForm && FForm) FOptionsForm = new TOptionsForm(FForm);
  return FOptionsForm;
}

TEditGameForm* TOptionsPart::EditGameForm() {
  if (!FEditGameForm && FForm) FEditGameForm = new TEditGameForm(FForm);
  return FEditGameForm;
}

bool TOptionsPart::ShowOptions() {
  TOptionsForm* options = OptionsForm();
  if (!options || options->isVisible()) return false;
  const QRect over = FForm->frameGeometry();
  options->move(over.left() + (over.width() - options->width()) / 2,
                over.top() + (over.height() - options->height()) / 2);
  return options->exec() == QDialog::Accepted;
}

bool TOptionsPart::SetEditGameRecord(const QString& recordText) {
  // A request while the window is open is dropped: the open window goes on editing the game the
  // user sees, and no second window follows it.
  TEditGameForm* edit = EditGameForm();
  if (!edit || edit->isVisible()) return false;
  edit->SetRecordText(recordText);
  return true;
}

void TOptionsPart::EditGame() {
  TEditGameForm* edit = EditGameForm();
  if (!edit || edit->isVisible()) return;
  const QRect over = FForm->frameGeometry();
  edit->move(over.left() + (over.width() - edit->width()) / 2, over.top() + (over.height() - edit->height()) / 2);
  edit->exec();
}

}  // namespace mvgb::box
