// The two spreadsheet reports: the short report's rows, filter and location
// lookup against a real store database, the subtitle and the exporter's
// arguments, seen through the recording backend.
#include "replenishment/reports/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "platform/env/encoding.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "platform/spreadsheet/recording.h"
#include "platform/spreadsheet/workbook.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/rules/tables.h"
#include "workbook_reader.h"

namespace {

using replenishment::ReportChoices;
using spreadsheet::Call;
using std::chrono::year;

// Thirty characters, five more than the short report keeps of a location: cut at 25 it ends in Y.
constexpr const char* kThirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";

// Code and name are joined by a blank, and a part that is empty or blank leaves nothing behind:
// code 7 without a name ends in "7", and a blank code with a blank name drops the " - " as well.
TEST(ReportWorkbookName, TitleReportAndTheBranchAsShown) {
  struct Case {
    bool full;
    const char* code;
    const char* name;
    const char* expected;
  } cases[] = {
      {false, "02", "Filial São Paulo Tatuapé",
       "Reposição de Estoque - Resumido - 02 Filial São Paulo Tatuapé"},
      {true, "7", "", "Reposição de Estoque - Completo - 7"},
      {true, " ", " ", "Reposição de Estoque - Completo"},
  };
  for (const Case& c : cases) {
    ReportChoices choices;
    choices.branch_code_shown = c.code;
    choices.branch_name_shown = c.name;
    EXPECT_EQ(replenishment::ReportWorkbookName(c.full, choices), c.expected);
  }
}

// The sale type shows when shipments are deducted and the type has a name; code 99 without one
// gives the same text as no code. The deduction text follows the end date with no separator, and
// an empty branch name still leaves the leading " - ". These are exact texts, so any change of
// spacing fails here.
TEST(ReportSubtitle, ChoicesAsTheControlsShowThem) {
  struct Case {
    ReportChoices choices;
    std::string subtitle;
  };
  const env::Date start = year{2024} / 3 / 1;
  const env::Date end = year{2024} / 3 / 31;
  // The initializers are positional, so a member added to or moved within ReportChoices shifts
  // these values. The last one is the number of days, left empty where the subtitle has no days.
  const Case cases[] = {
      {{"Filial 3", start, end, true, "2", "ATACADO", "", {}},
       "Filial 3 - Período de: 01/03/2024 até 31/03/2024Desconsiderando envios já efetivados do "
       "tipo 2-ATACADO"},
      {{"Filial 3", start, end, false, "2", "ATACADO", "", {}},
       "Filial 3 - Período de: 01/03/2024 até 31/03/2024"},
      {{"Filial 3", start, end, true, "", "", "", {}},
       "Filial 3 - Período de: 01/03/2024 até 31/03/2024Desconsiderando envios já efetivados"},
      {{"Filial 3", start, end, true, "99", "", "", {}},  // a code that names no sale type
       "Filial 3 - Período de: 01/03/2024 até 31/03/2024Desconsiderando envios já efetivados"},
      {{"", start, end, false, "", "", "", {}}, " - Período de: 01/03/2024 até 31/03/2024"},
      {{"Filial 3", start, end, false, "", "", "", 30},  // "Repor para 30 dias"
       "Filial 3 - Período de: 01/03/2024 até 31/03/2024 - Repor para 30 dias"},
  };
  // The default settings write dates day first, as 01/03/2024 for 1 March.
  const ui::FormatSettings br;
  for (const Case& c : cases) EXPECT_EQ(replenishment::ReportSubtitle(c.choices, br), c.subtitle);
}

// The column specs against the grid: each entry names a grid field (or the
// location) in the grid's order, with the title the screen shows and, on
// numbers, the whole-number picture; the full report's spec is the short's
// without the location, and both end in the blank the exporter expects.
TEST(ReportColumns, SpecsNameTheGridsColumnsWithTheirTitles) {
  struct Entry {
    std::string key, caption, picture;
  };
  // KEY=>'Caption' or KEY=>'Caption[picture]', each followed by a blank.
  const auto entries = [](std::string_view spec) {
    // Cuts one entry off the front of the spec per round. For "KEY=>'Cap[#,##0]' " arrow is 3 and
    // close is 16, the caption is first read as "Cap[#,##0]" and then split into "Cap" and
    // "#,##0", and 18 characters are removed, which leaves the view empty and ends the loop.
    std::vector<Entry> out;
    while (!spec.empty()) {
      const auto arrow = spec.find("=>'");
      const auto close = spec.find("' ", arrow);
      // This is also the check on the final blank: without it the last entry has no closing quote
      // followed by a blank. The break is needed because nothing is removed from spec on this path
      // and the loop would not end.
      if (arrow == spec.npos || close == spec.npos) {
        ADD_FAILURE() << "not an entry: " << spec;
        break;
      }
      Entry e{std::string(spec.substr(0, arrow)),
              std::string(spec.substr(arrow + 3, close - arrow - 3)), ""};
      // Captions of text columns have no bracket and keep an empty picture.
      if (const auto open = e.caption.find('['); open != std::string::npos) {
        EXPECT_EQ(e.caption.back(), ']') << e.caption;
        e.picture = e.caption.substr(open + 1, e.caption.size() - open - 2);
        e.caption.resize(open);
      }
      out.push_back(std::move(e));
      spec.remove_prefix(close + 2);
    }
    return out;
  };
  std::vector<Entry> grid;
  // Held in a variable so that begin, end and the iterator found below belong to one living
  // container.
  const auto fields = replenishment::GridFields();
  for (const replenishment::GridColumn& c : replenishment::GridColumns()) {
    const auto def = std::find_if(fields.begin(), fields.end(),
                                  [&](const memtable::FieldDef& f) { return f.name == c.field; });
    // Must be fatal, since def is dereferenced next.
    ASSERT_NE(def, fields.end()) << c.field;
    // The expected picture follows from the field's type, so a column that changes between text
    // and number must change in the specs too.
    grid.push_back(
        {c.field, c.title, def->type == memtable::FieldType::String ? "" : std::string("#,##0")});
  }
  const auto same = [](const std::vector<Entry>& a, const std::vector<Entry>& b) {
    // A fatal check in a lambda leaves the lambda alone, which is enough to keep the loop from
    // indexing past the shorter list; the test itself goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].key, b[i].key) << i;
      EXPECT_EQ(a[i].caption, b[i].caption) << i;
      EXPECT_EQ(a[i].picture, b[i].picture) << i;
    }
  };
  // The order matters: grid is compared as it is first, then gets the location appended and serves
  // as the expected list of the short report.
  same(entries(replenishment::kFullReportColumns), grid);
  grid.push_back({"localizacao", "Localização", ""});
  same(entries(replenishment::kShortReportColumns), grid);
}

TEST(ReportFilter, ValueRoundedAtThreeDecimals) {
  EXPECT_FALSE(replenishment::HasSomethingToSend(0));
  EXPECT_FALSE(replenishment::HasSomethingToSend(0.0004));
  EXPECT_FALSE(replenishment::HasSomethingToSend(-0.0004));
  EXPECT_TRUE(replenishment::HasSomethingToSend(0.0005));
  EXPECT_TRUE(replenishment::HasSomethingToSend(0.001));
  EXPECT_TRUE(replenishment::HasSomethingToSend(1234.5));
}

// One grid row as a test states it: the product code and the quantity that can be sent. Without a
// value POSSIV is left empty, which is not the same as 0.
struct GridRow {
  const char* code;
  std::optional<double> possiv;
};

// Runs the reports on in-memory tables, with locations read from a real database and the workbook
// calls going to a recorder. A test fills the grid with FillGrid, takes a Context, runs a report
// and looks at Cells() or at the recorded calls. Settings and number format are process-wide, so
// SetUp puts them back for each test.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the database is created by the first test that runs and shared by the later ones;
    // tests must not change its rows. The quote in O'B is doubled for SQL, and P9, PZ and PN have
    // no product row on purpose.
    static const testsupport::TestDatabase store = testsupport::CreateDatabase(
        "reports_store",
        {
            "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('P1', 'Camisa', 'Corredor "
            "1')",
            "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('P2', 'Calça', '" +
                std::string(kThirty) + "')",
            "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('O''B', 'Boné', 'Fundos')",
            "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('P3', 'Meia', 'Box 3   ')",
            "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('P001', 'Lenço', 'Alto')",
            "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('P0', 'Cinto', 'X')",
        });
    // Set for each test, because one test points the settings at a database that does not exist.
    // It comes before TDados is made, so that the new object is built under these settings.
    env::SetCurrentSettings(testsupport::AliasSettings(store.connection));
    ui::SetCurrentFormat({});
    dados_ = std::make_unique<shell::TDados>();
  }
  // Runs also when a fatal check ends a test early, so separators changed by one test do not reach
  // the next.
  void TearDown() override { ui::SetCurrentFormat({}); }

  // Can be called again within a test: CreateDataSet starts the table afresh. The quantities
  // follow the row number n, so a value tells which row it came from: stock is 10.25 in the first
  // row and 20.25 in the second.
  void FillGrid(const std::vector<GridRow>& rows) {
    cds3_.CreateDataSet();
    double n = 1;
    for (const GridRow& r : rows) {
      cds3_.Append();
      cds3_.Set("CODIGO", std::string(r.code));
      cds3_.Set("NOME", std::string("Nome ") + r.code);
      cds3_.Set("NOME_COR", std::string("Azul"));
      cds3_.Set("TAMANHO", std::string("M"));
      for (const char* f : {"ORC_VENDA", "DEVOLUCAO", "ENVIAR"}) cds3_.Set(f, n);
      cds3_.Set("ESTOQUE", 10 * n + 0.25);
      // Skipped rather than set to 0, so that the cell stays null.
      if (r.possiv) cds3_.Set("POSSIV", *r.possiv);
      cds3_.Set("COD_COR", std::string("AZ"));
      cds3_.Set("COR", std::int32_t{3});
      cds3_.Post();
      ++n;
    }
  }

  // The context refers to the fixture's own tables and recorder, so it must not outlive the test.
  // The branch figures are not given here; a test that wants them sets the pointer itself.
  replenishment::ReportContext Context() {
    return {cds3_, cds4_, *dados_, dialogs_, &progress_, rec_.Factory()};
  }

  // The last text or number given to each cell, as the recording shows it.
  std::map<std::pair<int, int>, std::string> Cells() const {
    // Calls are taken in order and a later one replaces an earlier one for the same cell. The text
    // after the first ":= " is kept as recorded, so texts come with their quotes and numbers
    // without. A cell that was not written has no key, which the tests use to check for blanks.
    std::map<std::pair<int, int>, std::string> cells;
    for (const Call& c : rec_.calls) {
      if (c.member != "cells") continue;
      const std::string text = c.Text();
      cells[{c.row, c.column}] = text.substr(text.find(":= ") + 3);
    }
    return cells;
  }

  std::unique_ptr<shell::TDados> dados_;
  memtable::Table cds3_{"cds3", replenishment::GridFields()};
  memtable::Table cds4_{"cds4", replenishment::ReportFields()};
  spreadsheet::Recording rec_;
  ui::RecordingDialogs dialogs_;
  ui::CountingProgress progress_;
  const ReportChoices choices_{"Filial 3", year{2024} / 3 / 1, year{2024} / 3 / 31, false, "", "",
                               "03", {}};
};

// Of the nine rows six remain: P0 rounds to 0, PZ is 0 and PN is empty. They fill rows 5 to 10,
// below the captions in row 4.
TEST_F(Reports, ShortReportCopiesTheRowsWithSomethingToSendAndTheirLocations) {
  struct Settings {
    char decimal, thousands;
    const char* picture;
  };
  // The same rows under the Brazilian and under point-decimal settings.
  for (const Settings s : {Settings{',', '.', "#.##0"}, Settings{'.', ',', "#,##0"}}) {
    ui::FormatSettings format;
    format.decimal_separator = s.decimal;
    format.thousands_separator = s.thousands;
    ui::SetCurrentFormat(format);
    // Drops the calls of the previous round; the context is made after this, from the fresh
    // recorder.
    rec_ = {};
    FillGrid({{"P1", 2.5},
              {"P0", 0.0004},
              {"P001", 0.001},
              {"P2", 1},
              {"O'B", 3},
              {"P9", 1},
              {"PZ", 0},
              {"PN", std::nullopt},
              {"P3", 7}});
    auto context = Context();
    ASSERT_EQ(replenishment::ShortReport(choices_, "Reposição de Estoque", context),
              exporting::ExportOutcome::Shown)
        << testing::PrintToString(dialogs_.Texts());
    const auto cells = Cells();
    // Title, subtitle, date and time of the 7 columns.
    EXPECT_EQ(cells.at({1, 2}), "'Reposição de Estoque'");
    EXPECT_EQ(cells.at({2, 2}), "'Filial 3 - Período de: 01/03/2024 até 31/03/2024'");
    // Checked for presence alone, since the values come from the clock.
    EXPECT_TRUE(cells.count({1, 7}) && cells.count({2, 7}));
    const char* captions[] = {"Código",  "Produto",        "Nome da Cor", "TAM",
                              "Estoque", "Saldo à Enviar", "Localização"};
    for (int j = 1; j <= 7; ++j)
      EXPECT_EQ(cells.at({4, j}), "'" + std::string(captions[j - 1]) + "'");
    // No column may follow the location.
    EXPECT_FALSE(cells.count({4, 8}));
    // Rows in grid order: codes, locations (cut at 25, trailing blanks
    // dropped, empty without a product row), quantities in full.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"P1", "Corredor 1"}, {"P001", "Alto"}, {"P2", std::string(kThirty).substr(0, 25)},
        {"O'B", "Fundos"},    {"P9", ""},       {"P3", "Box 3"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const int row = 5 + static_cast<int>(i);
      // Codes and locations are written as formulas that yield a text, so a spreadsheet cannot
      // turn a code made of digits into a number.
      EXPECT_EQ(cells.at({row, 1}), "'=\"" + expected[i].first + "\"'") << row;
      EXPECT_EQ(cells.at({row, 7}), "'=\"" + expected[i].second + "\"'") << row;
    }
    // Recorded with a point under both settings: the separators affect the picture, not the value.
    EXPECT_EQ(cells.at({5, 5}), "10.25");
    EXPECT_EQ(cells.at({5, 6}), "2.5");
    // Row 6 is P001, third in the grid but second in the report, as P0 was dropped.
    EXPECT_EQ(cells.at({6, 6}), "0.001");
    EXPECT_FALSE(cells.count({11, 1}));
    // Stock and sendable shown without decimals, over the data rows only.
    std::vector<std::string> pictures;
    // The spec holds the picture as #,##0; here it must come out with the separators of the
    // current settings, #.##0 in the Brazilian round.
    for (const Call& c : rec_.Of("RANGE.NumberFormat")) pictures.push_back(c.Text());
    EXPECT_EQ(pictures, (std::vector<std::string>{
                            "RANGE(E5,E10).NumberFormat := '" + std::string(s.picture) + "'",
                            "RANGE(F5,F10).NumberFormat := '" + std::string(s.picture) + "'"}));
    EXPECT_EQ(rec_.Of("RANGE.Borders.LineStyle").at(0).Text(),
              "RANGE(A4,G10).Borders.LineStyle := 1");
    EXPECT_EQ(rec_.Of("RANGE.Interior.Color").size(), 3u);
    // The report table is closed again, the grid is left past its last row, and the progress
    // maximum is the six rows exported, not the nine of the grid.
    EXPECT_FALSE(cds4_.Active());
    EXPECT_TRUE(cds3_.Eof());
    EXPECT_EQ(progress_.max, 6);
  }
}

// A second run must not find anything left over from the first, such as rows in cds4.
TEST_F(Reports, TwoShortReportsInARowGiveTheSameWorkbook) {
  FillGrid({{"P1", 2.5}, {"O'B", 3}, {"P2", 0}});
  auto context = Context();
  ASSERT_EQ(replenishment::ShortReport(choices_, "T", context), exporting::ExportOutcome::Shown);
  auto first = Cells();
  const std::size_t calls = rec_.calls.size();
  // Only the calls are cleared, not the whole recorder: the context still uses it, and started has
  // to count both runs.
  rec_.calls.clear();
  ASSERT_EQ(replenishment::ShortReport(choices_, "T", context), exporting::ExportOutcome::Shown);
  auto second = Cells();
  EXPECT_EQ(rec_.calls.size(), calls);
  for (auto* cells : {&first, &second}) {  // the clock's date and time
    cells->erase({1, 7});
    cells->erase({2, 7});
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(rec_.started, 2);
}

// No filter here: all three rows are exported, in rows 5 to 7.
TEST_F(Reports, FullReportExportsTheWholeGridInTenColumns) {
  FillGrid({{"P1", 2.5}, {"PZ", 0}, {"P0", 0.0004}});
  ReportChoices choices = choices_;
  choices.deduct_shipped = true;
  choices.sale_type_code_shown = "2";
  choices.sale_type_name_shown = "ATACADO";
  auto context = Context();
  ASSERT_EQ(replenishment::FullReport(choices, "Reposição de Estoque", context),
            exporting::ExportOutcome::Shown);
  const auto cells = Cells();
  EXPECT_EQ(cells.at({2, 2}),
            "'Filial 3 - Período de: 01/03/2024 até 31/03/2024Desconsiderando envios já "
            "efetivados do tipo 2-ATACADO'");
  EXPECT_TRUE(cells.count({1, 10}) && cells.count({2, 10}));
  const char* captions[] = {"Código",    "Produto",    "Nome da Cor", "TAM",     "Orç.Venda",
                            "Devolução", "Já Enviado", "ENVIAR",      "Estoque", "Saldo à Enviar"};
  for (int j = 1; j <= 10; ++j)
    EXPECT_EQ(cells.at({4, j}), "'" + std::string(captions[j - 1]) + "'");
  EXPECT_FALSE(cells.count({4, 11}));
  EXPECT_EQ(cells.at({6, 1}), "'=\"PZ\"'");  // POSSIV 0 is in the full report
  EXPECT_EQ(cells.at({6, 10}), "0");
  EXPECT_EQ(cells.at({7, 10}), "4e-04");  // 0.0004, in full
  // One format for each number column, E to J.
  EXPECT_EQ(rec_.Of("RANGE.NumberFormat").size(), 6u);
  EXPECT_EQ(rec_.Of("RANGE.NumberFormat").front().Text(), "RANGE(E5,E7).NumberFormat := '#.##0'");
  EXPECT_TRUE(cds3_.Eof());
}

TEST_F(Reports, FullReportWithTheBranchFiguresAddsThreeColumnsAfterTheGridsTen) {
  FillGrid({{"P1", 2.5}, {"PZ", 0}, {"P0", 0.0004}});
  // A known stock and cover, a speed of 0 (no cover), a branch without a
  // stock table (neither).
  const std::vector<replenishment::BranchFigures> branch = {
      {12.5, 0.25, 50.0}, {3.0, 0, std::nullopt}, {std::nullopt, 1.0 / 3, std::nullopt}};
  auto context = Context();
  // The context keeps a pointer, so the vector has to live until the report is done.
  context.branch = &branch;
  ASSERT_EQ(replenishment::FullReport(choices_, "Reposição de Estoque", context),
            exporting::ExportOutcome::Shown);
  const auto cells = Cells();
  EXPECT_TRUE(cells.count({1, 13}) && cells.count({2, 13}));  // date and time move along
  const char* captions[] = {"Código",    "Produto",    "Nome da Cor",    "TAM",
                            "Orç.Venda", "Devolução",  "Já Enviado",     "ENVIAR",
                            "Estoque",   "Saldo à Enviar", "Estoque Filial", "Venda/dia",
                            "Cobertura"};
  for (int j = 1; j <= 13; ++j)
    EXPECT_EQ(cells.at({4, j}), "'" + std::string(captions[j - 1]) + "'");
  EXPECT_EQ(cells.at({5, 9}), "10.25");  // the grid's own columns as before
  EXPECT_EQ(cells.at({5, 11}), "12.5");
  EXPECT_EQ(cells.at({5, 12}), "0.25");
  EXPECT_EQ(cells.at({5, 13}), "50");
  EXPECT_EQ(cells.at({6, 12}), "0");
  EXPECT_FALSE(cells.count({6, 13}));  // no speed: no cover
  EXPECT_FALSE(cells.count({7, 11}));  // no stock table
  EXPECT_FALSE(cells.count({7, 13}));
  const auto formats = rec_.Of("RANGE.NumberFormat");
  // The grid's six formats come first, then K, L and M with none, two and one decimal.
  ASSERT_EQ(formats.size(), 9u);
  EXPECT_EQ(formats[6].Text(), "RANGE(K5,K7).NumberFormat := '#.##0'");
  EXPECT_EQ(formats[7].Text(), "RANGE(L5,L7).NumberFormat := '#.##0,00'");
  EXPECT_EQ(formats[8].Text(), "RANGE(M5,M7).NumberFormat := '#.##0,0'");
  EXPECT_TRUE(cds3_.Eof());
  // The three columns belong to the export alone and must not be added to the grid's own fields.
  EXPECT_EQ(cds3_.FieldDefs().size(), replenishment::GridFields().size());
}

TEST_F(Reports, BeforeAnyRunAndOnAnEmptyGrid) {
  // Not computed yet: the short report stops on the closed grid, the full
  // one does nothing.
  auto context = Context();
  // Caught by hand because the message counts: it has to name cds3, the table that is closed.
  try {
    replenishment::ShortReport(choices_, "T", context);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("cds3"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(cds4_.Active());
  EXPECT_EQ(replenishment::FullReport(choices_, "T", context), exporting::ExportOutcome::NotOpen);
  EXPECT_TRUE(dialogs_.entries.empty());
  EXPECT_EQ(rec_.started, 0);

  // An empty grid, or no row with something to send: the exporter's message.
  for (const std::vector<GridRow>& rows : {std::vector<GridRow>{}, {{"PZ", 0}, {"P0", 0.0004}}}) {
    dialogs_.entries.clear();
    FillGrid(rows);
    // The context made before the grid was opened still serves, since it refers to the tables.
    EXPECT_EQ(replenishment::ShortReport(choices_, "T", context), exporting::ExportOutcome::NoRows);
    EXPECT_EQ(dialogs_.Texts(),
              std::vector<std::string>{"Não há registros no filtro selecionado."});
    EXPECT_FALSE(cds4_.Active());
  }
  dialogs_.entries.clear();
  // The full report is tried on an empty grid alone, because rows with 0 do count as rows for it.
  FillGrid({});
  EXPECT_EQ(replenishment::FullReport(choices_, "T", context), exporting::ExportOutcome::NoRows);
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Não há registros no filtro selecionado."});
  EXPECT_EQ(rec_.started, 0);
}

// The error must reach the caller as an exception, before a workbook is started and without a
// dialog.
TEST_F(Reports, FailingLocationQueryEndsTheRunWithTheReportTableClosed) {
  env::Settings settings =
      testsupport::AliasSettings("127.0.0.1/" + std::to_string(testsupport::FirebirdPort()) + ":" +
                                 (testsupport::DataDir() / "nao_existe.fdb").string());
  env::SetCurrentSettings(settings);
  // Made anew so that it is built under the settings just changed.
  dados_ = std::make_unique<shell::TDados>();
  // A row with something to send, so that the run has a location to look up.
  FillGrid({{"P1", 2.5}});
  auto context = Context();
  EXPECT_THROW(replenishment::ShortReport(choices_, "T", context), std::exception);
  EXPECT_FALSE(cds4_.Active());
  EXPECT_EQ(rec_.started, 0);
  EXPECT_TRUE(dialogs_.entries.empty());
  // A handler left on cds4 would still run on later posts to that table.
  EXPECT_FALSE(static_cast<bool>(cds4_.before_post));
}

// Product names are texts, whatever they look like: one that a spreadsheet
// would take for a formula, or for one of its own escapes, shows as written
// in both reports, read back by a second program.
TEST_F(Reports, NamesThatLookLikeFormulasOrEscapesAreWrittenAsTheirText) {
  // In a workbook file _x0041_ is an escape for the letter A, so a name written without care would
  // show as A. The others begin like formulas, or mix in quotes and a capital X.
  const std::vector<std::string> names = {"=HYPERLINK(\"http://exemplo.com\",\"ok\")",
                                          "=\"",
                                          "+1",
                                          "-2",
                                          "@SOMA",
                                          "_x0041_",
                                          "a_x00e9_b_X0041_",
                                          "Camisa \"polo\""};
  // All rows get code P1 and quantity 1, so that none is dropped by the short report's filter; the
  // names are put in afterwards.
  FillGrid(std::vector<GridRow>(names.size(), GridRow{"P1", 1}));
  // FillGrid leaves the cursor at the row it added last, so the walk has to go back to the start.
  cds3_.First();
  for (const std::string& name : names) {
    cds3_.Edit();
    cds3_.Set("NOME", name);
    cds3_.Post();
    cds3_.Next();
  }
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rep-report-names-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  spreadsheet::WorkbookOptions options;
  options.folder = dir;
  options.viewer = "none";
  options.dialogs = &dialogs_;
  std::vector<std::filesystem::path> saved;
  // Collects the path of each saved workbook. It holds a reference to saved, which is emptied
  // before each report.
  options.saved = [&saved](const std::filesystem::path& p) { saved.push_back(p); };
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "short");
    saved.clear();
    // Built by hand because Context() would pass the recorder, and this test needs real files.
    replenishment::ReportContext context{
        cds3_, cds4_, *dados_, dialogs_, &progress_, spreadsheet::WorkbookFactory(options)};
    const auto outcome =
        full ? replenishment::FullReport(choices_, "Reposição de Estoque", context)
             : replenishment::ShortReport(choices_, "Reposição de Estoque", context);
    ASSERT_EQ(outcome, exporting::ExportOutcome::Shown);
    EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{});
    // Fatal, because saved[0] is read next.
    ASSERT_EQ(saved.size(), 1u);
    const testsupport::ReadWorkbook wb = testsupport::ReadBack(saved[0], dir);
    ASSERT_EQ(wb.error, "");
    // Column B from row 5: the names, in grid order, as text cells.
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The first name is in B5 and the eighth in B12.
      const std::string at = "B" + std::to_string(5 + i);
      // Type s is a shared string; a name taken for a formula would not be stored as one.
      EXPECT_EQ(wb[at].type, "s") << at;
      EXPECT_EQ(wb[at].value, names[i]) << at;
      // The stored value can be right and still be displayed otherwise, so the displayed texts are
      // checked as well.
      EXPECT_NE(std::find(wb.shown_texts.begin(), wb.shown_texts.end(), names[i]),
                wb.shown_texts.end())
          << names[i];
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
