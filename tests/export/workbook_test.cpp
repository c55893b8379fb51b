// The workbook backend writing real .xlsx files, read back by a second
// program (python3 with openpyxl), alone and under the exporter.
#include "platform/spreadsheet/workbook.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "export/exporter.h"
#include "file_text.h"
#include "platform/env/folders.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "workbook_reader.h"

namespace {

namespace fs = std::filesystem;
using memtable::FieldDef;
using memtable::FieldType;
using std::chrono::year;

using Workbook = testsupport::ReadWorkbook;

using testsupport::Slurp;

// Gives each test its own folder, a clock that stands still, and recorders for the dialogs shown
// and the files saved. Tests change options_ before they start a workbook.
class WorkbookFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side out of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("rep-workbook-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run with the same id would upset the file counts and the numbered
    // names.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    options_.folder = dir_;
    options_.viewer = "none";
    options_.dialogs = &dialogs_;
    // The fixed time, 14:00 on 31/03/2024, makes the file names and the date and time cells
    // predictable.
    options_.now = [] { return env::AtMidnight(year{2024} / 3 / 31) + std::chrono::hours{14}; };
    // The callback holds this fixture's address, so a workbook started with these options must not
    // outlive the test.
    options_.saved = [this](const fs::path& p) { saved_.push_back(p); };
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads a workbook with the second program.
  Workbook Reopen(const fs::path& file) {
    Workbook wb = testsupport::ReadBack(file, dir_);
    // A failed read arrives as text in the result. It is expected, not asserted, so the caller's
    // own checks still run.
    EXPECT_EQ(wb.error, "");
    return wb;
  }

  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // Other entries, such as scripts or temporaries, are left out.
      if (e.path().extension() == ".xlsx") files.push_back(e.path());
    }
    // A directory is listed in no set order, so the paths are sorted before they are compared.
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path dir_;
  spreadsheet::WorkbookOptions options_;
  // options_ holds a pointer to this, so messages from the workbook can be read here after the
  // call.
  ui::RecordingDialogs dialogs_;
  std::vector<fs::path> saved_;
};

FieldDef Def(std::string name, FieldType type, int size = 0, std::string format = "") {
  return {std::move(name), type, size, false, "", std::move(format)};
}

TEST_F(WorkbookFiles, FullExportReadBackByASecondProgram) {
  memtable::Table t(
      "T", {Def("CODIGO", FieldType::String, 14), Def("NOME", FieldType::String, 60),
            Def("DATA", FieldType::Date), Def("QTD", FieldType::Float, 0, "#,##0.###"),
            Def("ESTOQUE", FieldType::Float, 0, "#,##0.###"), Def("VALOR", FieldType::Float),
            Def("OBS", FieldType::String, 20)});
  t.CreateDataSet();
  struct Row {
    const char* code;
    const char* name;
    env::Date date;
    double qtd, stock, value;
    const char* note;
  };
  // The QTD values need one, none and three decimals. The dates lie on both sides of the first day
  // a sheet can hold, and "007" and "=1+1" would change if they were taken for a number or a
  // formula.
  const Row rows[] = {
      {"P1", "Camisa de algodão com um nome bem comprido", year{2024} / 3 / 1, 12.5, 7.25, 10.5,
       "diz \"oi\""},
      {"007", "Calça", year{1899} / 12 / 31, 12, 1000.5, 3, ""},
      {"C'1", "Meia", year{1900} / 1 / 1, 1234.567, 0, 0.125, "=1+1"},
  };
  for (const Row& r : rows) {
    t.Append();
    t.Set("CODIGO", std::string(r.code));
    t.Set("NOME", std::string(r.name));
    t.Set("DATA", r.date);
    t.Set("QTD", r.qtd);
    t.Set("ESTOQUE", r.stock);
    t.Set("VALOR", r.value);
    t.Set("OBS", std::string(r.note));
    t.Post();
  }
  ui::CountingProgress progress;
  // The same clock goes to the exporter, for the date cells, and through options_ to the workbook,
  // for the file name.
  const auto outcome = exporting::ExportToSpreadsheet(
      {.Table = t,
       .Framed = "S",
       .Progress = &progress,
       .Title = "Reposição de Estoque",
       .Subtitle = "Filial 3 - Período de: 01/03/2024 até 31/03/2024",
       .ColumnSpec = "CODIGO=>'Código' NOME=>'Produto' ESTOQUE=>'Estoque[#,##0]' "
                     "VALOR=>'Valor[#,##0.00]' ",
       .TotalsList = "ESTOQUE;VALOR",
       .TitleColumn = 2,
       .ColourList = "OBS[clYellow]",
       .Striped = "S"},
      {dialogs_, spreadsheet::WorkbookFactory(options_), options_.now});
  // On failure the recorded dialog texts are printed, since they may tell why the export stopped.
  ASSERT_EQ(outcome, exporting::ExportOutcome::Shown) << testing::PrintToString(dialogs_.Texts());
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(saved_[0], dir_ / "Reposição de Estoque - 31-03-2024 14.00.00.xlsx");
  // The folder must hold the reported file and no other workbook.
  EXPECT_EQ(Files(), saved_);

  const Workbook wb = Reopen(saved_[0]);
  // Top block.
  EXPECT_EQ(wb["B1"].value, "Reposição de Estoque");
  EXPECT_EQ(wb["B1"].bold, "True");
  EXPECT_EQ(wb["B1"].size, "14.0");
  EXPECT_EQ(wb["B2"].size, "12.0");
  // The title starts in column 2 and the date goes to the last of the seven columns, G, with the
  // time under it.
  EXPECT_EQ(wb["G1"].value, "31/03/2024");
  EXPECT_EQ(wb["G2"].value, "14:00:00");
  // Title and subtitle fill two rows and the third stays blank, so the header is in row 4 and the
  // data in rows 5 to 7.
  EXPECT_EQ(wb["A3"].value, "");
  // Header: captions, bold, framed.
  const std::pair<const char*, const char*> header[] = {
      {"A4", "Código"},  {"B4", "Produto"}, {"C4", "DATA"}, {"D4", "QTD"},
      {"E4", "Estoque"}, {"F4", "Valor"},   {"G4", "OBS"}};
  for (const auto& [cell, caption] : header) {
    EXPECT_EQ(wb[cell].value, caption) << cell;
    EXPECT_EQ(wb[cell].bold, "True") << cell;
    EXPECT_EQ(wb[cell].left, "thin") << cell;
  }
  // Texts as texts, the formula's text unquoted; a text with a double quote
  // whole; the date cells.
  EXPECT_EQ(wb["A5"].type, "s");
  EXPECT_EQ(wb["A5"].value, "P1");
  EXPECT_EQ(wb["A6"].value, "007");
  EXPECT_EQ(wb["A7"].value, "C'1");
  EXPECT_EQ(wb["G5"].value, "diz \"oi\"");
  EXPECT_EQ(wb["G7"].value, "=1+1");
  EXPECT_EQ(wb["G7"].type, "s");
  EXPECT_EQ(wb["C5"].type, "d");
  EXPECT_EQ(wb["C5"].value, "2024-03-01T00:00:00");
  EXPECT_EQ(wb["C5"].format, "dd/mm/yyyy");
  // The day before 1900-01-01 cannot be a date cell, so it is written as text in the Brazilian
  // order.
  EXPECT_EQ(wb["C6"].type, "s");
  EXPECT_EQ(wb["C6"].value, "31/12/1899");
  EXPECT_EQ(wb["C7"].type, "d");
  EXPECT_EQ(wb["C7"].value, "1900-01-01T00:00:00");
  // Numbers keep their full values; pictures in the workbook's notation:
  // per cell where the column has none, the column's own over them.
  EXPECT_EQ(wb["D5"].type, "n");
  EXPECT_EQ(wb["D5"].value, "12.5");
  // The field's "#,##0.###" is narrowed to the decimals each value has: 12.5 needs one, 12 none
  // and 1234.567 three.
  EXPECT_EQ(wb["D5"].format, "#,##0.0");
  EXPECT_EQ(wb["D6"].format, "#,##0");
  EXPECT_EQ(wb["D7"].format, "#,##0.000");
  EXPECT_EQ(wb["E5"].value, "7.25");
  // The spec's picture covers the whole column and changes only the display: 7.25 stays in the
  // cell though no decimals are shown.
  EXPECT_EQ(wb["E5"].format, "#,##0");
  EXPECT_EQ(wb["E6"].format, "#,##0");
  EXPECT_EQ(wb["F7"].value, "0.125");
  EXPECT_EQ(wb["F7"].format, "#,##0.00");
  // Totals row.
  EXPECT_EQ(wb["A8"].value, "Totais");
  // 7.25 + 1000.5 + 0 is 1007.75, whose two decimals give the picture below. The spec's "#,##0"
  // does not reach the totals row.
  EXPECT_EQ(wb["E8"].value, "1007.75");
  EXPECT_EQ(wb["E8"].format, "#,##0.00");  // per-cell picture of the sum
  EXPECT_EQ(wb["E8"].bold, "True");
  // 10.5 + 3 + 0.125.
  EXPECT_EQ(wb["F8"].value, "13.625");
  EXPECT_EQ(wb["F8"].format, "General");  // no display format, no list picture
  EXPECT_EQ(wb["G8"].bottom, "thin");
  // The frame and the texts end with the totals row.
  EXPECT_EQ(wb["A9"].value, "");
  EXPECT_EQ(wb["A9"].left, "");
  // Shading of the first and third data rows; the column colour over it.
  EXPECT_EQ(wb["A5"].fill, "FFEBEBEB");
  EXPECT_EQ(wb["F5"].fill, "FFEBEBEB");
  EXPECT_EQ(wb["A6"].fill, "");
  EXPECT_EQ(wb["A7"].fill, "FFEBEBEB");
  EXPECT_EQ(wb["A4"].fill, "");
  // clYellow has red and green full, written here as alpha, red, green, blue. The colour runs from
  // the header to the totals row, over the stripe as well.
  EXPECT_EQ(wb["G5"].fill, "FFFFFF00");
  EXPECT_EQ(wb["G4"].fill, "FFFFFF00");
  EXPECT_EQ(wb["G8"].fill, "FFFFFF00");
  // Widths fitted to the widest text, the title and subtitle left out.
  EXPECT_GT(wb.Width("B"), 40);
  // The longest product name has 42 characters and the subtitle 48 in a larger font, so the upper
  // bound catches a width fitted to the subtitle.
  EXPECT_LT(wb.Width("B"), 50);
  EXPECT_GT(wb.Width("B"), wb.Width("A") + 30);
  EXPECT_GT(wb.Width("A"), 5);
  EXPECT_LT(wb.Width("A"), 12);
}

TEST_F(WorkbookFiles, FormulasPicturesAndDatesAsTheSpreadsheetReadsThem) {
  // With a decimal point and a comma for thousands, pictures already match the file's notation and
  // must pass through unchanged.
  options_.format.decimal_separator = '.';
  options_.format.thousands_separator = ',';
  options_.format.short_date = "yyyy-mm-dd";
  auto app = spreadsheet::StartWorkbook(options_);
  EXPECT_THROW(app->cells(1, 1) = std::string("x"), spreadsheet::Refused);  // no workbook yet
  app->Workbooks().add(1);
  // A formula that is a single quoted text is stored as that text, with each doubled quote read as
  // one.
  app->cells(1, 1) = std::string("=\"a\"\"b\"");
  // Whatever is more than one quoted text is refused: sums, joined texts, an empty formula, or a
  // quote inside that is not doubled.
  for (const char* formula : {"=1+1", "=\"a\"&\"b\"", "=\"ab\"c\"", "=", "=SUM(A1:A2)"}) {
    EXPECT_THROW(app->cells(1, 2) = std::string(formula), spreadsheet::Refused) << formula;
  }
  app->cells(2, 1) = 1234.5;
  app->cells(2, 1).NumberFormat("#,##0.00");  // point-decimal system: already the file's notation
  // A value with a time of day gets the short date picture followed by hours, minutes and seconds.
  app->cells(3, 1) = env::AtMidnight(year{2024} / 2 / 29) + std::chrono::hours{9};
  EXPECT_THROW(app->cells(4, 1) = year{1899} / 12 / 31, spreadsheet::Refused);
  // "1A" has its digits before its letters and is no cell address.
  EXPECT_THROW(app->RANGE("A1", "1A").NumberFormat("0"), spreadsheet::Refused);
  // The value does not fit in the 24 bits of red, green and blue, and is refused rather than cut
  // down.
  EXPECT_THROW(
      app->RANGE("A1", "B2").Interior().Color(static_cast<spreadsheet::Colour>(0x80000005)),
      spreadsheet::Refused);
  app->RANGE("B2", "A1").Interior().Color(255);  // corners in any order
  // Showing the workbook is what writes the file, so all cells must be set before this.
  app->visible(true);
  app->visible(true);  // already shown: no second file
  ASSERT_EQ(saved_.size(), 1u);
  // The first text of row 1 names the file.
  EXPECT_EQ(saved_[0].filename(), "a_b - 31-03-2024 14.00.00.xlsx");
  const Workbook wb = Reopen(saved_[0]);
  EXPECT_EQ(wb["A1"].value, "a\"b");
  // The refused formulas left no value in B1; it has a cell only because the range was coloured.
  EXPECT_EQ(wb["B1"].type, "n");  // styled, empty
  // Red is the low byte of 255 but comes first after the alpha in the file.
  EXPECT_EQ(wb["B1"].fill, "FFFF0000");
  EXPECT_EQ(wb["A2"].format, "#,##0.00");
  EXPECT_EQ(wb["A3"].value, "2024-02-29T09:00:00");
  EXPECT_EQ(wb["A3"].format, "yyyy-mm-dd hh:mm:ss");

  // Brazilian separators: the exporter's "#.##0,00" is the file's "#,##0.00".
  ui::FormatSettings br;
  EXPECT_EQ(spreadsheet::ToWorkbookNotation("#.##0,00", br), "#,##0.00");
  EXPECT_EQ(spreadsheet::ToWorkbookNotation("#.##0,", br), "#,##0.");
  // Only separators outside quotes and escapes are exchanged: the comma in "0,0" turns into a
  // point, while the points in " kg." and after the backslash stay.
  EXPECT_EQ(spreadsheet::ToWorkbookNotation("0,0\" kg.\"\\.", br), "0.0\" kg.\"\\.");
}

TEST_F(WorkbookFiles, PageSetUpAsTheSpreadsheetReadsIt) {
  struct Case {
    const char* subtitle;
    const char* print_area;  // "" : the used cells, the file's default
  } cases[] = {
      {"Curto", ""},
      // Runs on past C over the empty columns (8.43 wide): printed whole.
      {"Filial São Paulo Tatuapé - Período de: 01/03/2024 até 31/03/2024Desconsiderando",
       "['$A$1:$I$6']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    // Each pass expects exactly one saved file, so the paths of the pass before must go.
    saved_.clear();
    auto app = spreadsheet::StartWorkbook(options_);
    app->Workbooks().add(1);
    app->cells(2, 1).font().bold(true);
    app->cells(2, 1).font().size(12);
    for (int row = 3; row <= 6; ++row) {
      for (int column = 1; column <= 3; ++column) {
        app->cells(row, column) = std::string("Produto com nome");  // 17.3 wide
      }
    }
    // As the exporter does: the subtitle after the widths are fitted.
    app->columns().AutoFit();
    // Written before the fit, this text would widen column A and would no longer run over the
    // columns beside it.
    app->cells(2, 1) = std::string(c.subtitle);
    app->PageSetup().Orientation(spreadsheet::kLandscape);
    app->PageSetup().FitToPagesWide(1);
    // Zero pages tall sets no limit on the height: the sheet is one page wide and as many pages
    // long as its rows need.
    app->PageSetup().FitToPagesTall(0);
    app->PageSetup().PrintTitleRows("$1:$3");
    // The split must be set before the panes are frozen, as it says where. Three rows stay in
    // place and A4 is the first cell that scrolls.
    app->ActiveWindow().SplitRow(3);
    app->ActiveWindow().FreezePanes(true);
    app->RANGE("A3", "C6").AutoFilter();
    // A refused value must leave the earlier setting alone: the file read back below is still
    // landscape and still repeats rows 1 to 3.
    EXPECT_THROW(app->PageSetup().Orientation(3), spreadsheet::Refused);
    EXPECT_THROW(app->PageSetup().PrintTitleRows("$0:x"), spreadsheet::Refused);
    app->visible(true);
    ASSERT_EQ(saved_.size(), 1u);
    const Workbook wb = Reopen(saved_[0]);
    EXPECT_EQ(wb.sheet.at("orientation"), "landscape");
    EXPECT_EQ(wb.sheet.at("fit_to_page"), "True");
    EXPECT_EQ(wb.sheet.at("fit_width"), "1");
    EXPECT_EQ(wb.sheet.at("fit_height"), "0");
    EXPECT_EQ(wb.sheet.at("print_title_rows"), "$1:$3");
    EXPECT_EQ(wb.sheet.at("freeze_panes"), "A4");
    EXPECT_EQ(wb.sheet.at("auto_filter"), "A3:C6");
    // Columns A to C take about 52 and six empty ones of 8.43 add about 51. The long subtitle ends
    // within that, in column I, so the area goes beyond the used cells.
    EXPECT_EQ(wb.sheet.at("print_area"), c.print_area);
    EXPECT_EQ(wb["C6"].value, "Produto com nome");
    // The clock stands still, so a file left here could take the name the next pass wants.
    fs::remove(saved_[0]);
  }
  // Without the calls, the file's defaults: portrait, nothing fitted or frozen.
  saved_.clear();
  auto app = spreadsheet::StartWorkbook(options_);
  app->Workbooks().add(1);
  app->cells(1, 1) = 1.0;
  app->visible(true);
  const Workbook plain = Reopen(saved_.at(0));
  // The reader gives an empty text for a setting the file does not hold.
  EXPECT_EQ(plain.sheet.at("orientation"), "");
  EXPECT_EQ(plain.sheet.at("fit_to_page"), "");
  EXPECT_EQ(plain.sheet.at("freeze_panes"), "");
  EXPECT_EQ(plain.sheet.at("auto_filter"), "");
}

TEST_F(WorkbookFiles, ExportsNeverReplaceOneAnother) {
  const fs::path first = dir_ / "Relatório - 31-03-2024 14.00.00.xlsx";
  // Takes the plain name in advance. Title and clock are the same for both exports, so they must
  // move on to (2) and (3).
  std::ofstream(first) << "earlier";
  for (int i = 0; i < 2; ++i) {
    auto app = spreadsheet::StartWorkbook(options_);
    app->Workbooks().add(1);
    app->cells(1, 1) = std::string("Relatório");
    // The pass number tells the two files apart: the one named (3) must hold 1.
    app->cells(2, 1) = static_cast<double>(i);
    app->visible(true);
  }
  ASSERT_EQ(saved_.size(), 2u);
  EXPECT_EQ(saved_[0], dir_ / "Relatório - 31-03-2024 14.00.00 (2).xlsx");
  EXPECT_EQ(saved_[1], dir_ / "Relatório - 31-03-2024 14.00.00 (3).xlsx");
  EXPECT_EQ(Slurp(first), "earlier");
  EXPECT_EQ(Reopen(saved_[1])["A2"].value, "1");
  // Nothing but the three files: no temporary left behind.
  std::size_t entries = 0;
  // Counts all entries, not just workbooks as Files() does, so a temporary under another extension
  // would show.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3u);

  // A named file is replaced whole.
  options_.file = dir_ / "fixo.xlsx";
  std::ofstream(options_.file) << "old";
  auto app = spreadsheet::StartWorkbook(options_);
  app->Workbooks().add(1);
  app->cells(1, 1) = std::string("novo");
  app->visible(true);
  EXPECT_EQ(saved_.back(), options_.file);
  EXPECT_EQ(Reopen(options_.file)["A1"].value, "novo");
}

TEST_F(WorkbookFiles, FolderThatCannotBeWrittenIsAnApplicationThatCannotStart) {
  std::ofstream(dir_ / "arquivo") << "x";
  // A plain file stands where a folder is needed, so the folder cannot be created whatever rights
  // the user has.
  options_.folder = dir_ / "arquivo" / "sub";
  try {
    spreadsheet::StartWorkbook(options_);
    FAIL() << "started";
  } catch (const std::exception& e) {
    // The message must name the folder, so that the user can tell which setting to change.
    EXPECT_NE(std::string(e.what()).find(options_.folder.string()), std::string::npos) << e.what();
  }
  // A missing configured folder is created.
  options_.folder = dir_ / "novo" / "pasta";
  // Starting is enough to create the folder; no workbook has been added yet.
  EXPECT_NO_THROW(spreadsheet::StartWorkbook(options_));
  EXPECT_TRUE(fs::is_directory(options_.folder));
  // A named file needs its folder to exist.
  options_.file = dir_ / "falta" / "x.xlsx";
  // Only the configured folder is created on demand. The missing parent of a named file is an
  // error at the start, before any work is done.
  EXPECT_THROW(spreadsheet::StartWorkbook(options_), std::runtime_error);
}

TEST_F(WorkbookFiles, ViewerOpensTheFileOrIsReportedAndTheFileStays) {
  const fs::path marker = dir_ / "opened.txt";
  const fs::path viewer = dir_ / "viewer.sh";
  // The script writes to a temporary name and then renames it, so once the marker exists its text
  // is complete.
  std::ofstream(viewer) << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > '" << marker.string()
                        << ".tmp' && mv '" << marker.string() << ".tmp' '" << marker.string()
                        << "'\n";
  fs::permissions(viewer, fs::perms::owner_all);
  // The setting may carry arguments. They come before the file's path, so the script gets
  // "--abrir" first and the path second.
  options_.viewer = viewer.string() + " --abrir";
  {
    auto app = spreadsheet::StartWorkbook(options_);
    app->Workbooks().add(1);
    app->visible(true);
  }
  // The viewer runs on its own after visible returns, so the test polls for its marker, for about
  // five seconds at most.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(Slurp(marker), "--abrir|" + saved_[0].string());
  EXPECT_TRUE(dialogs_.entries.empty());

  options_.viewer = dir_.string() + "/nao-existe";
  auto app = spreadsheet::StartWorkbook(options_);
  app->Workbooks().add(1);
  app->visible(true);
  ASSERT_EQ(saved_.size(), 2u);
  // A viewer that cannot be started costs nothing but the message; the export is already on disk.
  EXPECT_TRUE(fs::exists(saved_[1]));
  // The first viewer caused no message, so this one belongs to the missing program.
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_NE(dialogs_.entries[0].text.find(saved_[1].string()), std::string::npos);
  EXPECT_NE(dialogs_.entries[0].text.find("arquivo ou pasta inexistente"), std::string::npos)
      << dialogs_.entries[0].text;

  // One that gives up at once (no program for the file) is reported too;
  // one still running is left to run.
  struct Case {
    const char* script;
    const char* told;  // "": nothing
  } cases[] = {{"exit 3", "mas não foi possível abri-la com \""},
               {"sleep 3", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    dialogs_.entries.clear();
    // Rewriting the script keeps its permissions, so it can still be run.
    std::ofstream(viewer) << "#!/bin/sh\n" << c.script << "\n";
    options_.viewer = viewer.string();
    auto started = spreadsheet::StartWorkbook(options_);
    started->Workbooks().add(1);
    started->visible(true);
    if (*c.told == '\0') {
      // Checked as soon as visible returns: an early exit must be noticed within that call, and a
      // script that sleeps three seconds must count as running.
      EXPECT_TRUE(dialogs_.entries.empty());
    } else {
      ASSERT_EQ(dialogs_.entries.size(), 1u);
      EXPECT_NE(dialogs_.entries[0].text.find(c.told), std::string::npos);
      EXPECT_NE(dialogs_.entries[0].text.find(saved_.back().string()), std::string::npos);
      EXPECT_NE(dialogs_.entries[0].text.find("o programa terminou sem abri-la (código 3)"),
                std::string::npos)
          << dialogs_.entries[0].text;
    }
  }
}

TEST_F(WorkbookFiles, DefaultFolderIsTheDesktopsDocumentsFolder) {
  const char* old_home = std::getenv("HOME");
  // Copied before HOME is changed, because setenv may invalidate the pointer that getenv returned.
  const std::string saved_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", dir_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  ::unsetenv("XDG_DOCUMENTS_DIR");
  fs::create_directories(dir_ / "cfg");
  // The folder exists before anything names it, so the first check shows that its mere presence is
  // not enough.
  fs::create_directories(dir_ / "Documentos");
  // Not named: home.
  EXPECT_EQ(env::DocumentsFolderPath(), dir_);
  std::ofstream(dir_ / "cfg" / "user-dirs.dirs")
      << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n";
  // "$HOME" in the file is replaced by the home set above, and the comment and the desktop entry
  // are passed over.
  EXPECT_EQ(env::DocumentsFolderPath(), dir_ / "Documentos");
  env::Settings settings;
  // Settings without a folder or a viewer fall back to the documents folder and xdg-open.
  EXPECT_EQ(spreadsheet::WorkbookOptions::FromSettings(settings).folder, dir_ / "Documentos");
  EXPECT_EQ(spreadsheet::WorkbookOptions::FromSettings(settings).viewer, "xdg-open");
  settings.Set("spreadsheet", "folder", "/srv/planilhas");
  settings.Set("spreadsheet", "viewer", "none");
  // A configured folder is taken as written; reading the settings does not require it to exist.
  EXPECT_EQ(spreadsheet::WorkbookOptions::FromSettings(settings).folder, "/srv/planilhas");
  EXPECT_EQ(spreadsheet::WorkbookOptions::FromSettings(settings).viewer, "none");
  // Named but missing: home.
  fs::remove(dir_ / "Documentos");
  EXPECT_EQ(env::DocumentsFolderPath(), dir_);
  ::setenv("HOME", saved_home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
