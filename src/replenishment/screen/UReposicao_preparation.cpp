// The screen's show step (FormShow) and close step (FormClose).
#include <QSpinBox>
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimer>
#include <stdexcept>

#include "data_module/UDatabase.h"
#include "directory/scrambled.h"
#include "directory/uquorin_param.h"
#include "platform/env/settings.h"
#include "platform/ui/dialogs.h"
#include "replenishment/screen/UReposicao.h"
#include "replenishment/screen/saved_choices.h"

namespace replenishment {

void TSimulaVenda::FormShow() {
  DeleteEarlierQuotationFiles(folders_.windows);
  const QDate today = QDate::currentDate();
  dt1->setDate(today.addDays(-1));
  dt2->setDate(today);

  holder_ = std::make_unique<directory::Tquorin_param>(env::CurrentSettings());
  const auto loaded = directory::LoadBranchList(dados_.QueCon, *holder_, cds1,
                                                directory::ScrambleFactor(env::CurrentSettings()),
                                                customer_number_, dialogs_);
  switch (loaded.kind) {
    case directory::BranchListOutcome::Kind::NoCustomerNumber:
    case directory::BranchListOutcome::Kind::DirectoryUnreachable:
      dialogs_.ShowMessage(loaded.message);
      Timer1->start();
      return;
    case directory::BranchListOutcome::Kind::Failed:
      // The list shows what was read before the failure.
      FillBranchLookup();
      throw std::runtime_error(loaded.message);
    case directory::BranchListOutcome::Kind::Loaded:
      break;
  }
  FillBranchLookup();

  OpenSaleTypes(dados_, Table1);

  cds2.Close();
  cds2.CreateDataSet();
  cds2.Append();  // never posted: the bound widgets edit the pending row
  cds2.Set("tipo", 2);
  choices_ready_ = true;
  ShowChoices();

  if (const auto saved = ReadSavedChoices(folders_.working / kSavedChoicesFile)) {
    if (saved->empresa) cds2.Set("empresa", *saved->empresa);
    CheckBox1->setChecked(saved->deduct_shipped);
    if (saved->tipo) cds2.Set("tipo", *saved->tipo);
    SpinEdit1->setValue(saved->cover.days);
    CheckBox4->setChecked(saved->cover.on);
    ShowCoverMode();
    CheckBox6->setChecked(saved->deduct_pending);
    ShowChoices();
  }
}

void TSimulaVenda::FormClose() {
  cds1.Close();
  Table1.Close();
  holder_.reset();
  // A start that never built the choices record has nothing to save; the
  // choices saved by an earlier showing stay as they were.
  if (!choices_ready_) return;
  WriteSavedChoices(folders_.working / kSavedChoicesFile, DBEdit1->text().toStdString(),
                    // In the cover mode, the tick the deduct box gets back after it.
                    CheckBox4->isChecked() ? deduct_before_cover_ : CheckBox1->isChecked(),
                    DBEdit2->text().toStdString(),
                    {CheckBox4->isChecked(), SpinEdit1->value()}, CheckBox6->isChecked());
}

}  // namespace replenishment
