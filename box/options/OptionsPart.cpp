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
  FOptionsForm = new TOptionsForm(&form);
  FEditGameForm = new TEditGameForm(&form);
  if (ConfigModuleBound()) return;
  // Said once, beside the version text: the box runs on default settings and stores nothing.
  auto* notice = new QLabel(ConfigMissingText(), form.BottomLyt);
  notice->setObjectName("TxtConfigMissing");
  notice->setFont(form.TxtVersionName->font());
  SetTextColour(notice, QColor("#FFFFF2A8"));
  if (auto* row = qobject_cast<QBoxLayout*>(form.BottomLyt->layout()))
    row->insertWidget(row->indexOf(form.TxtVersionName) + 1, notice);
}

bool TOptionsPart::ShowOptions() {
  if (!FOptionsForm || FOptionsForm->isVisible()) return false;
  const QRect over = FForm->frameGeometry();
  FOptionsForm->move(over.left() + (over.width() - FOptionsForm->width()) / 2,
                     over.top() + (over.height() - FOptionsForm->height()) / 2);
  return FOptionsForm->exec() == QDialog::Accepted;
}

void TOptionsPart::SetEditGameRecord(const QString& recordText) {
  if (FEditGameForm) FEditGameForm->SetRecordText(recordText);
}

void TOptionsPart::EditGame() {
  if (!FEditGameForm || FEditGameForm->isVisible()) return;
  const QRect over = FForm->frameGeometry();
  FEditGameForm->move(over.left() + (over.width() - FEditGameForm->width()) / 2,
                      over.top() + (over.height() - FEditGameForm->height()) / 2);
  FEditGameForm->exec();
}

}  // namespace mvgb::box
