// "Excel Resumido" and "Excel Completo": the replenishment grid as a
// spreadsheet, through the exporter.
//
// A screen's handler is one call. Example:
//   #include "platform/env/settings.h"
//   #include "platform/spreadsheet/workbook.h"
//   void BitBtn3Click(memtable::Table& cds3, memtable::Table& cds4, shell::TDados& dados,
//                     ui::Dialogs& dialogs, ui::Progress& pb1,
//                     const replenishment::ReportChoices& shown) {  // Excel Resumido
//     auto options = spreadsheet::WorkbookOptions::FromSettings(env::CurrentSettings());
//     options.dialogs = &dialogs;
//     replenishment::ReportContext context{cds3, cds4, dados, dialogs, &pb1,
//                                          spreadsheet::WorkbookFactory(options)};
//     replenishment::ShortReport(shown, replenishment::kReportTitle, context);
//   }
//
// FullReport ("Excel Completo") is called the same way. The choices are read
// from the controls when the button is pressed. Messages are shown through
// the dialogs; other errors (the grid not computed yet, a failing location
// query) are thrown for the screen's error display, with cds4 closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/exporter.h"
#include "platform/env/datetime.h"
#include "platform/format/format.h"
#include "platform/spreadsheet/automation.h"
#include "replenishment/rules/branch_figures.h"

namespace memtable {
class Table;
}
namespace shell {
class TDados;
}
namespace ui {
class Dialogs;
class Progress;
}  // namespace ui

namespace replenishment {

// The choices as the controls show them when a report button is pressed.
struct ReportChoices {
  std::string branch_name_shown;     // text of DBLookupComboBox1
  env::Date start{};                 // dt1
  env::Date end{};                   // dt2
  bool deduct_shipped = false;       // CheckBox1
  std::string sale_type_code_shown;  // text of DBEdit2
  std::string sale_type_name_shown;  // text of DBLookupComboBox2; empty: none
  std::string branch_code_shown;     // text of DBEdit1 ("02")
  std::optional<std::int32_t> cover_days;  // "Repor para N dias" of the run shown
  // The short report in the order of "Localização" (for picking), rows
  // without a location last; else in the grid's order.
  bool by_location = false;
};

struct ReportContext {
  memtable::Table& cds3;  // the grid (read, run to its end)
  memtable::Table& cds4;  // the report table: filled by the short report, closed after it
  shell::TDados& dados;   // QUECON5 looks up the locations
  ui::Dialogs& dialogs;
  ui::Progress* progress;  // pb1, or nullptr
  spreadsheet::ApplicationFactory start_spreadsheet;
  // The run's figures per cds3 row (GridSummary::branch): the full report
  // shows them after "Saldo à Enviar"; none leaves them out.
  const std::vector<BranchFigures>* branch = nullptr;
};

// The caption of Label15, the title of both reports.
inline constexpr const char* kReportTitle = "Reposição de Estoque";

// Branch name, " - Período de: ", dates, and with the deduct option
// "Desconsiderando envios já efetivados" (" do tipo CODE-NAME" when a name
// is shown), or in the cover mode " - Repor para N dias".
std::string ReportSubtitle(const ReportChoices& choices,
                           const ui::FormatSettings& format = ui::CurrentFormat());

// The name a report's workbook is saved under, before its time: the title,
// the report and the branch, "Reposição de Estoque - Resumido - 02 Filial
// São Paulo Tatuapé" (no branch part when none is shown).
std::string ReportWorkbookName(bool full, const ReportChoices& choices);

// Whether a grid row goes into the short report: its POSSIV does not round
// to 0 at three decimals.
bool HasSomethingToSend(double possiv);

// BitBtn3Click: the grid rows with something to send, with their storage
// locations, as a 7-column workbook.
exporting::ExportOutcome ShortReport(const ReportChoices& choices, const std::string& title,
                                     ReportContext& context);
// Steps 1 and 2 of the short report: cds4 created empty and filled with the
// grid rows that have something to send, each with its location (looked up
// before the row is stored). cds4 stays open with the rows; ShortReport
// closes it.
// by_location: in the order of the locations (ReportChoices::by_location).
void FillReportTable(memtable::Table& cds3, memtable::Table& cds4, shell::TDados& dados,
                     bool by_location = false);

// BitBtn4Click: the whole grid as a 10-column workbook; with the branch's
// figures, 13 columns: "Estoque Filial", "Venda/dia" and "Cobertura" (empty
// without a speed or a known stock) follow the grid's ten.
exporting::ExportOutcome FullReport(const ReportChoices& choices, const std::string& title,
                                    ReportContext& context);

// cds4BeforePost: the current cds4 row's localizacao from produtos, by its
// CODIGO (bound), through QUECON5.
void cds4BeforePost(memtable::Table& cds4, shell::TDados& dados);

inline constexpr const char* kShortReportColumns =
    "CODIGO=>'Código' NOME=>'Produto' NOME_COR=>'Nome da Cor' TAMANHO=>'TAM' "
    "ORC_VENDA=>'Orç.Venda[#,##0]' DEVOLUCAO=>'Devolução[#,##0]' JA_ENVIADO=>'Já Enviado[#,##0]' "
    "ENVIAR=>'ENVIAR[#,##0]' ESTOQUE=>'Estoque[#,##0]' POSSIV=>'Saldo à Enviar[#,##0]' "
    "localizacao=>'Localização' ";
inline constexpr const char* kFullReportColumns =
    "CODIGO=>'Código' NOME=>'Produto' NOME_COR=>'Nome da Cor' TAMANHO=>'TAM' "
    "ORC_VENDA=>'Orç.Venda[#,##0]' DEVOLUCAO=>'Devolução[#,##0]' JA_ENVIADO=>'Já Enviado[#,##0]' "
    "ENVIAR=>'ENVIAR[#,##0]' ESTOQUE=>'Estoque[#,##0]' POSSIV=>'Saldo à Enviar[#,##0]' ";
// What the full report adds with the branch's figures.
inline constexpr const char* kBranchReportColumns =
    "ESTOQUE_FILIAL=>'Estoque Filial[#,##0]' VENDA_DIA=>'Venda/dia[#,##0.00]' "
    "COBERTURA=>'Cobertura[#,##0.0]' ";

}  // namespace replenishment
