/*
 * Builds the sheets of a distribution in memory and hands them together to ShowSheets, whose path
 * it returns. The summary sheet is filled first, adding up its totals as it goes, then one sheet
 * for each computed branch, in the order given. A SheetFiller writes into a sheet it does not own;
 * the sheets belong to DistributionWorkbook and must live until ShowSheets returns. All sheets
 * share one layout: title in row 1, period in row 2, headings in row 4 and data from row 5.
 */
#include "replenishment/reports/distribution_workbook.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/format/format.h"
#include "platform/spreadsheet/sheet.h"
#include "replenishment/handoff/branch_folders.h"
#include "replenishment/rules/tables.h"

namespace replenishment {
namespace {

// Cells put in a sheet row by row, quantities in the grid's picture (the
// toolkit's notation is the workbook's).
class SheetFiller {
 public:
  // The picture's index comes from this sheet, so each sheet needs a filler of its own, which must
  // not outlive it.
  explicit SheetFiller(spreadsheet::Sheet& sheet)
      : sheet_(sheet), quantity_(sheet.Intern(kQuantityPicture)) {}

  void Text(int row, int column, const std::string& text, bool bold = false, int size = 0) {
    spreadsheet::SheetCell& cell = sheet_.At(row, column);
    cell.kind = spreadsheet::SheetCell::Kind::Text;
    cell.text = sheet_.TextIndex(text);
    // Plain text keeps the cell's style untouched. A size of 0 means the style's own size, and a
    // given one must fit in 8 bits.
    if (bold || size > 0) {
      sheet_.Restyle(cell, [&](spreadsheet::Style& s) {
        s.bold = bold;
        if (size > 0) s.size = static_cast<std::uint8_t>(size);
      });
    }
  }
  void Number(int row, int column, double value, bool bold = false) {
    spreadsheet::SheetCell& cell = sheet_.At(row, column);
    cell.kind = spreadsheet::SheetCell::Kind::Number;
    cell.number = value;
    sheet_.Restyle(cell, [&](spreadsheet::Style& s) {
      s.format = quantity_;
      s.bold = bold;
    });
  }
  void Widths(std::initializer_list<double> widths) { sheet_.widths.assign(widths); }

 private:
  spreadsheet::Sheet& sheet_;
  std::uint16_t quantity_;
};

// Gives "Filial 03 (Centro)", or just "Filial 03" when the branch has no name.
std::string Label(const DistributedBranch& b) {
  std::string label = "Filial " + BranchFolderName(b.number);
  if (!b.name.empty()) label += " (" + b.name + ")";
  return label;
}

}  // namespace

std::filesystem::path DistributionWorkbook(const std::vector<DistributedBranch>& branches,
                                           const ProcessChoices& choices,
                                           const spreadsheet::WorkbookOptions& options) {
  const std::string period = "Período: " + ui::FormatDate(choices.start, options.format) + " a " +
                             ui::FormatDate(choices.end, options.format);
  std::deque<spreadsheet::Sheet> sheets;  // never moved: the list points into it
  std::vector<spreadsheet::NamedSheet> named;

  SheetFiller summary(sheets.emplace_back());
  named.push_back({"Resumo", &sheets.back()});
  summary.Text(1, 1, "Reposição de Estoque - Várias filiais", true, 14);
  summary.Text(2, 1, period, true);
  const char* const kSummary[] = {"Filial", "Nome", "Necessidade", "Alocado", "Falta"};
  for (int c = 0; c < 5; ++c) summary.Text(4, c + 1, kSummary[c], true);
  int row = 5;
  double need = 0, given = 0;
  for (const DistributedBranch& b : branches) {
    // Skipped here and in the loop below alike, so the summary lists exactly the branches that get
    // a sheet.
    if (!b.computed) continue;
    summary.Text(row, 1, BranchFolderName(b.number));
    summary.Text(row, 2, b.name);
    summary.Number(row, 3, b.need);
    summary.Number(row, 4, b.given);
    // Never negative: a need of 10 with 12 allocated shows 0.
    summary.Number(row, 5, std::max(b.need - b.given, 0.0));
    need += b.need;
    given += b.given;
    ++row;
  }
  // row now stands just below the last branch; with no computed branch the total is in row 5, with
  // zeros.
  summary.Text(row, 2, "Total", true);
  summary.Number(row, 3, need, true);
  summary.Number(row, 4, given, true);
  // Worked out from the two totals, so it matches the sum of the column above as long as no branch
  // is given more than it needs.
  summary.Number(row, 5, std::max(need - given, 0.0), true);
  summary.Widths({8, 30, 14, 14, 14});

  // The order must match the column numbers written below and the widths at the end; the heading
  // loop's 7 is this list's length.
  const char* const kColumns[] = {"Código",      "Produto", "Cor",    "Tamanho",
                                  "Necessidade", "Estoque", "Alocado"};
  for (const DistributedBranch& b : branches) {
    if (!b.computed) continue;
    SheetFiller sheet(sheets.emplace_back());
    // The tab carries the number alone, as spreadsheets limit the length of a sheet name; the
    // branch's name goes in the title.
    named.push_back({"Filial " + BranchFolderName(b.number), &sheets.back()});
    sheet.Text(1, 1, Label(b), true, 14);
    sheet.Text(2, 1, period, true);
    for (int c = 0; c < 7; ++c) sheet.Text(4, c + 1, kColumns[c], true);
    // A computed branch must have its grid, as the pointer is not checked.
    const memtable::Table& grid = *b.grid;
    // Looked up once per grid, not again for every row.
    const std::size_t need_field = grid.FieldIndex("ENVIAR");
    const std::size_t stock_field = grid.FieldIndex("ESTOQUE");
    for (std::size_t r = 0; r < grid.StoredRowCount(); ++r) {
      // Stored row 0 goes to sheet row 5, under the headings.
      const int at = static_cast<int>(r) + 5;
      sheet.Text(at, 1, TextAt(grid, r, "CODIGO"));
      sheet.Text(at, 2, TextAt(grid, r, "NOME"));
      sheet.Text(at, 3, TextAt(grid, r, "NOME_COR"));
      sheet.Text(at, 4, TextAt(grid, r, "TAMANHO"));
      sheet.Number(at, 5, NumberOrZero(grid.ValueAt(r, need_field)));
      sheet.Number(at, 6, NumberOrZero(grid.ValueAt(r, stock_field)));
      // The allocations run parallel to the grid's stored rows, so the grid must not gain or lose
      // rows after they are worked out. A list shorter than the grid throws here.
      sheet.Number(at, 7, b.allocated.at(r));
    }
    sheet.Widths({10, 30, 14, 10, 14, 12, 12});
  }
  return spreadsheet::ShowSheets(named, "Reposição de Estoque - Várias filiais", options);
}

}  // namespace replenishment
