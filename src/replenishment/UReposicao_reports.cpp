// "Excel Resumido" (BitBtn3Click) and "Excel Completo" (BitBtn4Click).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/env/settings.h"
#include "platform/spreadsheet/workbook.h"
#include "platform/ui/qt_dialogs.h"
#include "replenishment/UReposicao.h"
#include "replenishment/reports.h"

namespace replenishment {
namespace {

// Everything but the sale type's name comes from the choices on screen. The name is the combo
// box's current text, read at the click.
ReportChoices ReportChoicesOf(const ProcessChoices& shown, const QComboBox* sale_type_name) {
  ReportChoices choices;
  choices.branch_name_shown = shown.branch_name_shown;
  choices.start = shown.start;
  choices.end = shown.end;
  choices.deduct_shipped = shown.deduct_shipped;
  choices.sale_type_code_shown = shown.sale_type_code;
  choices.sale_type_name_shown = sale_type_name->currentText().toStdString();
  return choices;
}

}  // namespace

// A factory already set on the screen wins. Otherwise one is built from the current settings at
// each call and not kept, so the next report sees changed settings.
spreadsheet::ApplicationFactory TSimulaVenda::SpreadsheetFactory() {
  if (spreadsheet_factory_) return spreadsheet_factory_;
  spreadsheet::WorkbookOptions options =
      spreadsheet::WorkbookOptions::FromSettings(env::CurrentSettings());
  // Only a pointer is stored, so the dialogs must outlive the factory.
  options.dialogs = &dialogs_;
  return spreadsheet::WorkbookFactory(options);
}

void TSimulaVenda::BitBtn3Click() {
  ReportContext context{cds3, cds4, dados_, dialogs_, progress_.get(), SpreadsheetFactory()};
  // Named so that it lasts until the handler returns or throws; an unnamed guard would end before
  // the report began.
  const BusyGuard busy(*this);
  ShortReport(ReportChoicesOf(ChoicesShown(), DBLookupComboBox2), Label15->text().toStdString(),
              context);
}

void TSimulaVenda::BitBtn4Click() {
  ReportContext context{cds3, cds4, dados_, dialogs_, progress_.get(), SpreadsheetFactory()};
  const BusyGuard busy(*this);
  FullReport(ReportChoicesOf(ChoicesShown(), DBLookupComboBox2), Label15->text().toStdString(),
             context);
}

}  // namespace replenishment
