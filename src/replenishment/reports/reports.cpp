#include "replenishment/reports/reports.h"

#include "data_module/UDatabase.h"
#include "platform/env/collation.h"
#include "platform/env/scope_exit.h"
#include "platform/env/strings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/reports/locations.h"
#include "replenishment/rules/tables.h"
#include "replenishment/sql/statements.h"

namespace replenishment {
namespace {

// The fields the short report copies from the grid, in this order.
constexpr const char* kCopied[] = {"CODIGO", "NOME", "NOME_COR", "TAMANHO", "ESTOQUE", "POSSIV"};

// The locations of the codes, read at once in the way the store's indexes
// make cheap; nothing is asked of the store when there are no codes.
std::vector<std::string> Locations(shell::TDados& dados, const std::vector<std::string>& codes) {
  if (codes.empty()) return {};
  // The lookup would connect on its own; the catalogue needs to know to what.
  dados.Database1.Open();
  const bool firebird = dados.Database1.ConnectedDriver() == db::AliasConfig::Driver::Firebird;
  return ReadLocations(dados.QUECON5, firebird, codes);
}

exporting::ExportOutcome Export(memtable::Table& table, const ReportChoices& choices,
                                const std::string& title, const char* columns, int column_count,
                                ReportContext& context) {
  return exporting::ExportToSpreadsheet({.Table = table,
                                         .Framed = "S",
                                         .Progress = context.progress,
                                         .Title = title,
                                         .Subtitle = ReportSubtitle(choices),
                                         .ColumnSpec = columns,
                                         .TotalsList = "",
                                         .TitleColumn = 2,
                                         .ColourList = "",
                                         .GroupFields = "",
                                         .Striped = "S",
                                         .ColumnCount = column_count,
                                         .PageSetup = true},
                                        {context.dialogs, context.start_spreadsheet});
}

}  // namespace

std::string ReportSubtitle(const ReportChoices& choices, const ui::FormatSettings& format) {
  std::string subtitle = choices.branch_name_shown +
                         " - Período de: " + ui::FormatDate(choices.start, format) + " até " +
                         ui::FormatDate(choices.end, format);
  if (choices.deduct_shipped) {
    subtitle += "Desconsiderando envios já efetivados";
    if (!choices.sale_type_name_shown.empty()) {
      subtitle += " do tipo " + choices.sale_type_code_shown + "-" + choices.sale_type_name_shown;
    }
  }
  if (choices.cover_days) {
    subtitle += " - Repor para " + std::to_string(*choices.cover_days) + " dias";
  }
  return subtitle;
}

std::string ReportWorkbookName(bool full, const ReportChoices& choices) {
  std::string name = std::string(kReportTitle) + (full ? " - Completo" : " - Resumido");
  std::string branch = std::string(env::TrimBlanks(choices.branch_code_shown));
  const std::string_view branch_name = env::TrimBlanks(choices.branch_name_shown);
  if (!branch.empty() && !branch_name.empty()) branch += ' ';
  branch += branch_name;
  if (!branch.empty()) name += " - " + branch;
  return name;
}

bool HasSomethingToSend(double possiv) {
  // The value rounded as "#,##0.000" shows it, not the shown text, so the
  // rule holds whatever the decimal separator.
  return ui::RoundToPicture("#,##0.000", possiv) != 0;
}

void cds4BeforePost(memtable::Table& cds4, shell::TDados& dados) {
  db::AliasQuery& q = dados.QUECON5;
  // Same text on every row: the query keeps its prepared statement, so the
  // lookup is prepared once per report and executed per row.
  q.ClearSql();
  q.AddSql(sql::kLocation);
  q.SetParams({cds4.AsString("CODIGO")});
  const env::ScopeExit close_query([&q] { q.Close(); });
  q.Open();
  cds4.Set("localizacao", q.FieldByName("localizacao").AsString());
}

void FillReportTable(memtable::Table& cds3, memtable::Table& cds4, shell::TDados& dados,
                     bool by_location) {
  cds4.Close();
  cds4.CreateDataSet();
  // The codes first, so that their locations are read together; cds4 keeps
  // the code as the grid does (same width), so each row looks up its own.
  std::vector<std::string> codes;
  for (cds3.First(); !cds3.Eof(); cds3.Next()) {
    if (HasSomethingToSend(cds3.AsFloat("POSSIV"))) codes.push_back(cds3.AsString("CODIGO"));
  }
  const std::vector<std::string> locations = Locations(dados, codes);
  // The rows to copy, in grid order, then (for picking) by location, ties
  // and rows without a location keeping the grid's order, the latter last.
  std::vector<std::size_t> grid_rows;
  for (std::size_t r = 0; r < cds3.StoredRowCount(); ++r) {
    if (HasSomethingToSend(NumberOrZero(cds3.ValueAt(r, cds3.FieldIndex("POSSIV"))))) {
      grid_rows.push_back(r);
    }
  }
  std::vector<std::size_t> order(grid_rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (by_location) {
    std::vector<std::string> keys(locations.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = env::CollationKey(locations[i]);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const bool none_a = locations[a].empty(), none_b = locations[b].empty();
      if (none_a != none_b) return none_b;
      return keys[a] < keys[b];
    });
  }
  std::size_t row = 0;
  // The hook for the time of the copying, the earlier hook given back
  // however it ends.
  std::function<void(memtable::Table&)> previous = std::move(cds4.before_post);
  cds4.before_post = [&](memtable::Table& t) { t.Set("localizacao", locations[order[row]]); };
  const env::ScopeExit restore_hook([&] { cds4.before_post = std::move(previous); });
  for (; row < order.size(); ++row) {
    const std::size_t from = grid_rows[order[row]];
    cds4.Append();
    for (const char* field : kCopied) cds4.Set(field, cds3.ValueAt(from, cds3.FieldIndex(field)));
    cds4.Post();
  }
  cds3.Last();
}

exporting::ExportOutcome ShortReport(const ReportChoices& choices, const std::string& title,
                                     ReportContext& context) {
  // The report table lives only during a run: closed however the run ends.
  const env::ScopeExit close_report([&] { context.cds4.Close(); });
  FillReportTable(context.cds3, context.cds4, context.dados, choices.by_location);
  return Export(context.cds4, choices, title, kShortReportColumns, 7, context);
}

exporting::ExportOutcome FullReport(const ReportChoices& choices, const std::string& title,
                                    ReportContext& context) {
  if (context.branch == nullptr) {
    return Export(context.cds3, choices, title, kFullReportColumns, 10, context);
  }
  // The grid's ten columns and the branch's three, in a table of the
  // export's own: cds3 keeps its fields.
  memtable::Table& cds3 = context.cds3;
  if (!cds3.Active()) return Export(cds3, choices, title, kFullReportColumns, 10, context);
  const std::vector<memtable::FieldDef> grid = GridFields();
  std::vector<memtable::FieldDef> fields(grid.begin(), grid.begin() + 10);
  for (const char* name : {"ESTOQUE_FILIAL", "VENDA_DIA", "COBERTURA"}) {
    fields.push_back({name, memtable::FieldType::Float, 0, false, "", ""});
  }
  memtable::Table full("cds3", fields);
  full.CreateDataSet();
  const std::vector<BranchFigures>& branch = *context.branch;
  std::size_t row = 0;
  for (cds3.First(); !cds3.Eof(); cds3.Next(), ++row) {
    full.Append();
    for (std::size_t f = 0; f < 10; ++f) full.Set(fields[f].name, cds3.Get(fields[f].name));
    if (row < branch.size()) {
      const BranchFigures& figures = branch[row];
      if (figures.stock) full.Set("ESTOQUE_FILIAL", *figures.stock);
      full.Set("VENDA_DIA", figures.speed);
      if (figures.stock && figures.cover) full.Set("COBERTURA", *figures.cover);
    }
    full.Post();
  }
  return Export(full, choices, title,
                (std::string(kFullReportColumns) + kBranchReportColumns).c_str(), 13, context);
}

}  // namespace replenishment
