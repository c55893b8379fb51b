// "Excel Resumido" (BitBtn3Click) and "Excel Completo" (BitBtn4Click).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/env/settings.h"
#include "platform/spreadsheet/workbook.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt_dialogs.h"
#include "replenishment/reports/reports.h"
#include "replenishment/screen/UReposicao.h"

namespace replenishment {
namespace {

ReportChoices ReportChoicesOf(const ProcessChoices& shown, const QLineEdit* branch_code,
                              const QComboBox* sale_type_name) {
  ReportChoices choices;
  choices.branch_code_shown = branch_code->text().toStdString();
  choices.branch_name_shown = shown.branch_name_shown;
  choices.start = shown.start;
  choices.end = shown.end;
  choices.deduct_shipped = shown.deduct_shipped;
  choices.sale_type_code_shown = shown.sale_type_code;
  choices.sale_type_name_shown = sale_type_name->currentText().toStdString();
  choices.cover_days = shown.cover_days;
  return choices;
}

}  // namespace

spreadsheet::ApplicationFactory TSimulaVenda::SpreadsheetFactory(const std::string& name) {
  if (spreadsheet_factory_) return spreadsheet_factory_;
  spreadsheet::WorkbookOptions options =
      spreadsheet::WorkbookOptions::FromSettings(env::CurrentSettings());
  options.dialogs = &dialogs_;
  options.name = name;
  // With no viewer the workbook opens nowhere: the user is told where it is.
  // (A viewer that cannot start is reported by the backend, path included.)
  if (options.viewer.empty() || options.viewer == "none") {
    options.saved = [this](const std::filesystem::path& path) {
      dialogs_.ShowMessage("A planilha foi gravada em \"" + path.string() + "\".");
    };
  }
  return spreadsheet::WorkbookFactory(options);
}

void TSimulaVenda::ExportReport(bool full) {
  const ReportChoices choices = ReportChoicesOf(ChoicesShown(), DBEdit1, DBLookupComboBox2);
  ReportContext context{cds3,
                        cds4,
                        dados_,
                        dialogs_,
                        progress_.get(),
                        SpreadsheetFactory(ReportWorkbookName(full, choices)),
                        &summary_.branch};
  const BusyGuard busy(*this);
  (full ? FullReport : ShortReport)(choices, Label15->text().toStdString(), context);
}

void TSimulaVenda::BitBtn3Click() { ExportReport(false); }

void TSimulaVenda::BitBtn4Click() { ExportReport(true); }

}  // namespace replenishment
