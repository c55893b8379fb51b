// "Excel Resumido" (BitBtn3Click) and "Excel Completo" (BitBtn4Click).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "platform/spreadsheet/workbook.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt_dialogs.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/reports/reports.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/UReposicao.h"

namespace replenishment {
namespace {

// Combines the choices of the screen with two texts read straight from the widgets: the branch
// code as it stands in the edit and the sale type's name as the combo displays it.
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

// A factory already set on the screen wins outright, and then neither the settings nor the name is
// used. Otherwise the options come from the settings current at this call, so a changed setting
// counts from the next export.
spreadsheet::ApplicationFactory TSimulaVenda::SpreadsheetFactory(const std::string& name) {
  if (spreadsheet_factory_) return spreadsheet_factory_;
  spreadsheet::WorkbookOptions options =
      spreadsheet::WorkbookOptions::FromSettings(env::CurrentSettings());
  options.dialogs = &dialogs_;
  options.name = name;
  // With no viewer the workbook opens nowhere: the user is told where it is.
  // (A viewer that cannot start is reported by the backend, path included.)
  if (options.viewer.empty() || options.viewer == "none") {
    // The callback holds this screen's pointer, so it may run only while the screen exists.
    options.saved = [this](const std::filesystem::path& path) {
      dialogs_.ShowMessage("A planilha foi gravada em \"" + path.string() + "\".");
    };
  }
  return spreadsheet::WorkbookFactory(options);
}

// Both buttons end here. The choices are read before the question about the filter is asked, and
// the report runs synchronously within this call.
void TSimulaVenda::ExportReport(bool full) {
  ReportChoices choices = ReportChoicesOf(ChoicesShown(), DBEdit1, DBLookupComboBox2);
  // The choice by location counts for the short report alone; the full one ignores the check box.
  choices.by_location = !full && CheckBox5->isChecked();
  // The grid as it goes on: the person's changes applied and, when a
  // filter is on and they ask for it, only the rows it shows, in the order
  // shown; cds3 itself otherwise. The branch's figures follow their rows.
  const GridView& view = grid_view_->View();
  bool shown_only = false;
  // The question comes up only when the filter really hides something: with 40 of 40 rows shown
  // there is nothing to choose.
  if (cds3.Active() && cds3.StoredRowCount() > 0 && view.Narrowed() &&
      view.ShownCount() < view.TotalCount()) {
    const auto count = [](std::size_t n) {
      return ui::FormatFloat("#,##0", static_cast<double>(n));
    };
    const std::string question = "A grade está filtrada: mostra " + count(view.ShownCount()) +
                                 " de " + count(view.TotalCount()) +
                                 " linhas.\n\nSim: só as linhas mostradas. Não: todas as linhas.";
    // Any answer other than Yes exports all the rows.
    shown_only = dialogs_.AskYesNo(full ? "Excel Completo" : "Excel Resumido", question) ==
                 ui::Answer::Yes;
  }
  // Declared out here because grid and figures may point at these two until the report has ended.
  memtable::Table handed("cds3", GridFields());
  memtable::Table* grid = &cds3;
  std::vector<BranchFigures> handed_figures;
  const std::vector<BranchFigures>* figures = &summary_.branch;
  if (!edits_.Empty() || shown_only) {
    std::vector<std::size_t> rows;
    const std::size_t count = shown_only ? view.ShownCount() : cds3.StoredRowCount();
    for (std::size_t i = 0; i < count; ++i) {
      // A position in the view is turned into the row's index in cds3, which is what the edits and
      // the branch figures are indexed by.
      const std::size_t row = shown_only ? view.GridRow(i) : i;
      if (!edits_.Excluded(row)) rows.push_back(row);
    }
    EditedGrid(cds3, edits_, handed, &rows);
    grid = &handed;
    if (summary_.branch.size() == cds3.StoredRowCount()) {
      // Figures are picked in the order of the rows: for rows {4, 1}, entry 0 is the figure of row
      // 4 and entry 1 that of row 1.
      for (const std::size_t row : rows) handed_figures.push_back(summary_.branch[row]);
      figures = &handed_figures;
    } else {
      // Without exactly one figure per stored row the indexes would not match, so none are handed
      // over.
      figures = nullptr;
    }
  }
  ReportContext context{*grid,
                        cds4,
                        dados_,
                        dialogs_,
                        progress_.get(),
                        SpreadsheetFactory(ReportWorkbookName(full, choices)),
                        figures};
  const BusyGuard busy(*this);
  (full ? FullReport : ShortReport)(choices, Label15->text().toStdString(), context);
}

void TSimulaVenda::BitBtn3Click() { ExportReport(false); }

void TSimulaVenda::BitBtn4Click() { ExportReport(true); }

}  // namespace replenishment
