// The exporter against the recording backend: which calls it makes, with
// which arguments, in which order.
#include "export/exporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/memtable/memtable.h"
#include "platform/spreadsheet/recording.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"

namespace {

using memtable::FieldDef;
using memtable::FieldType;
using memtable::Value;
using spreadsheet::Call;
using std::chrono::year;

FieldDef Text(std::string name, int size = 20) {
  return {name, FieldType::String, size, false, "", ""};
}
// The format is the field's display format. The exporter derives the per-cell number pictures from
// it, and an empty one yields no picture.
FieldDef Real(std::string name, std::string format = "") {
  return {name, FieldType::Float, 0, false, "", format};
}
FieldDef Int(std::string name) { return {name, FieldType::Integer, 0, false, "", ""}; }
FieldDef When(std::string name) { return {name, FieldType::Date, 0, false, "", ""}; }
// Works on its own copy of the definition. The label takes the place of the name as the column
// heading, and column specifications are matched against it.
FieldDef Labelled(FieldDef def, std::string label) {
  def.display_label = std::move(label);
  return def;
}

// An open table with the rows given, values in field order.
struct TestTable {
  // CreateDataSet must come first, as rows can only be appended to an open table. A row may have
  // fewer values than there are fields; the remaining fields are then not set, which many tests
  // use to keep their data short.
  TestTable(std::vector<FieldDef> defs, const std::vector<std::vector<Value>>& rows)
      : table("T", std::move(defs)) {
    table.CreateDataSet();
    for (const auto& row : rows) {
      table.Append();
      for (std::size_t i = 0; i < row.size(); ++i) table.Set(table.FieldDefs()[i].name, row[i]);
      table.Post();
    }
  }
  memtable::Table table;
};

// The clock is fixed at 31/03/2024 14:05:00, so the date and time cells can be compared exactly.
const env::DateTime kNow =
    env::AtMidnight(year{2024} / 3 / 31) + std::chrono::hours{14} + std::chrono::minutes{5};

class Exporter : public ::testing::Test {
 protected:
  exporting::ExportOutcome Export(exporting::ExportArguments args) {
    // args is a copy, so filling in the progress counter does not alter the arguments a test may
    // use again.
    if (args.Progress == nullptr) args.Progress = &progress;
    exporting::ExportServices services{dialogs, rec.Factory(), [] { return kNow; }, &format};
    return exporting::ExportToSpreadsheet(args, services);
  }
  std::vector<std::string> Texts() const { return rec.Texts(); }
  bool Has(const std::string& text) const {
    const auto t = Texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  // The value calls written into row.
  std::vector<std::string> Row(int row) const {
    std::vector<std::string> out;
    for (const Call& c : rec.calls) {
      // Setting a font or a number format is recorded under a longer member name such as
      // "cells.font.bold", so the exact comparison keeps only the writing of values.
      if (c.member == "cells" && c.row == row) out.push_back(c.Text());
    }
    return out;
  }

  spreadsheet::Recording rec;
  ui::RecordingDialogs dialogs;
  ui::CountingProgress progress;
  ui::FormatSettings format;  // Brazilian defaults
};

TEST_F(Exporter, ClosedTableDoesNothingAndEmptyTableOnlyShowsTheMessage) {
  // No CreateDataSet here, so the table is closed. That ends the export silently, whereas an open
  // table without rows tells the user.
  memtable::Table closed("T", {Text("A")});
  EXPECT_EQ(Export({.Table = closed}), exporting::ExportOutcome::NotOpen);
  EXPECT_TRUE(dialogs.entries.empty());
  EXPECT_EQ(rec.started, 0);

  TestTable empty({Text("A")}, {});
  // Any value other than 0 would do: it shows that the export returns before it resets or steps
  // the bar.
  progress.position = 3;
  EXPECT_EQ(Export({.Table = empty.table, .Title = "T"}), exporting::ExportOutcome::NoRows);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Não há registros no filtro selecionado."});
  EXPECT_EQ(dialogs.entries[0].kind, ui::RecordingDialogs::Entry::Kind::Message);
  EXPECT_EQ(rec.started, 0);
  EXPECT_EQ(progress.position, 3);  // untouched
  EXPECT_EQ(progress.max, 0);
}

TEST_F(Exporter, TopBlockPlacesTheHeaderAndTheDateAndTime) {
  struct Case {
    std::string title, subtitle;
    int header_row;
  };
  // The title and the subtitle take one row each, and a top block is followed by an empty row.
  // Both give 2 + 1 rows and a header in row 4, one alone gives row 3, and without either the
  // header is in row 1.
  const Case cases[] = {{"Título", "Sub", 4}, {"Título", "", 3}, {"", "Sub", 3}, {"", "", 1}};
  for (const Case& c : cases) {
    rec = {};
    TestTable t({Text("A"), Text("B"), Text("C"), Text("D"), Text("E"), Text("F"), Text("G")},
                {{std::string("x")}});
    ASSERT_EQ(Export({.Table = t.table,
                      .Framed = "S",
                      .Title = c.title,
                      .Subtitle = c.subtitle,
                      .TitleColumn = 2}),
              exporting::ExportOutcome::Shown);
    const std::string header = "cells(" + std::to_string(c.header_row) + ",1) := 'A'";
    EXPECT_TRUE(Has(header)) << c.title << "/" << c.subtitle;
    // Text is written as a formula that yields it, so x becomes ="x".
    EXPECT_TRUE(Has("cells(" + std::to_string(c.header_row + 1) + ",1) := '=\"x\"'"));
    // Date and time in the last column, only under a title.
    EXPECT_EQ(Has("cells(1,7) := '31/03/2024'"), !c.title.empty());
    // The time goes in row 2 whether or not a subtitle shares that row.
    EXPECT_EQ(Has("cells(2,7) := '14:05:00'"), !c.title.empty());
    if (!c.title.empty()) {
      EXPECT_TRUE(Has("cells(1,2).font.bold := true"));
      EXPECT_TRUE(Has("cells(1,2).font.size := 14"));
    }
    if (!c.subtitle.empty()) {
      // Without a title the subtitle moves up to row 1, keeping its own size of 12.
      const std::string row = c.title.empty() ? "1" : "2";
      EXPECT_TRUE(Has("cells(" + row + ",2).font.size := 12"));
      // Written after the widths are fitted.
      const auto texts = Texts();
      const auto fit = std::find(texts.begin(), texts.end(), "columns.AutoFit");
      // The search starts at the AutoFit call, so a subtitle written earlier would not be found.
      // The order matters because fitting the columns afterwards would widen one to a long
      // subtitle. If AutoFit is never called, fit is the end and the check fails too.
      EXPECT_NE(std::find(fit, texts.end(), "cells(" + row + ",2) := 'Sub'"), texts.end());
    }
  }

  // A title with as many columns as TitleColumn: no date, no time.
  rec = {};
  TestTable two({Text("A"), Text("B")}, {{std::string("x"), std::string("y")}});
  Export({.Table = two.table, .Title = "Título", .TitleColumn = 2});
  // The date and time go in the last column only when it lies to the right of the title, since
  // here they would overwrite it in column 2.
  EXPECT_EQ(Row(1), std::vector<std::string>{"cells(1,2) := 'Título'"});
  EXPECT_TRUE(Row(2).empty());
}

TEST_F(Exporter, ColumnCountChoosesTheLeadingFields) {
  std::vector<FieldDef> defs;
  std::vector<Value> row;
  for (int i = 1; i <= 12; ++i) {
    defs.push_back(Text("F" + std::to_string(i)));
    row.emplace_back(std::string("v"));
  }
  struct Case {
    int fields, count, columns;
  };
  // A count of -1 takes all the fields; any other count here takes that many from the left, so 10
  // of 12 ends with F10.
  for (const Case c : {Case{12, -1, 12}, Case{7, 7, 7}, Case{12, 10, 10}}) {
    rec = {};
    TestTable t({defs.begin(), defs.begin() + c.fields}, {{row.begin(), row.begin() + c.fields}});
    Export({.Table = t.table, .ColumnCount = c.count});
    EXPECT_EQ(Row(1).size(), static_cast<std::size_t>(c.columns)) << c.count;
    EXPECT_EQ(Row(1).back(),
              "cells(1," + std::to_string(c.columns) + ") := 'F" + std::to_string(c.columns) + "'");
  }
}

TEST_F(Exporter, ColumnSpecMatchesWholeKeysRegardlessOfLetterCase) {
  TestTable t(
      {Text("COD"), Text("NOME_COR"), Labelled(Text("X"), "LOCALIZACAO"), Text("SEM"),
       Real("QTD", "#,##0.###"), Real("VALOR")},
      {{std::string("1"), std::string("Azul"), std::string("A1"), std::string("s"), 1.0, 2.0}});
  // A key must equal the whole heading: CODIGO does not fit COD, and NOME does not fit NOME_COR.
  // The third column is found by its label, not by its name X. NADA fits no column and is passed
  // over. The text in brackets is no part of the heading but a number picture for the column.
  Export({.Table = t.table,
          .ColumnSpec = "CODIGO=>'Código' NOME=>'Produto' localizacao=>'Localização' "
                        "qtd=>'Quantidade[#,##0]' VALOR=>'Valor[#,##0.00]' NADA=>'Nada' "});
  EXPECT_EQ(Row(1),
            (std::vector<std::string>{"cells(1,1) := 'COD'", "cells(1,2) := 'NOME_COR'",
                                      "cells(1,3) := 'Localização'", "cells(1,4) := 'SEM'",
                                      "cells(1,5) := 'Quantidade'", "cells(1,6) := 'Valor'"}));
  // The picture is written with a comma for thousands and a point for decimals, and the Brazilian
  // settings exchange the two. The range is the single data row of column E.
  EXPECT_TRUE(Has("RANGE(E2,E2).NumberFormat := '#.##0'"));
  EXPECT_TRUE(Has("RANGE(F2,F2).NumberFormat := '#.##0,00'"));
  // Only the two columns with a bracketed picture get a range format; QTD's own display format
  // does not add another.
  EXPECT_EQ(rec.Of("RANGE.NumberFormat").size(), 2u);
}

TEST_F(Exporter, CellsByFieldKind) {
  // The rows cover null values, ordinary values, values next to the limits of each rule, and a
  // text that looks like a formula.
  TestTable t(
      {Real("F", "#,##0.###"), Text("S"), When("D"), Int("I"), Real("PLAIN")},
      {{Value{}, Value{}, Value{}, Value{}, Value{}},
       {Value{12.5}, Value{std::string("diz \"oi\"")}, Value{year{1899} / 12 / 31},
        Value{std::int32_t{7}}, Value{3.25}},
       {Value{12.0}, Value{std::string("O'Brien")}, Value{year{1900} / 1 / 1}, Value{}, Value{}},
       {Value{1234.567}, Value{std::string("=1+1")}, Value{}, Value{}, Value{}}});
  Export({.Table = t.table});
  // A null number writes no cell at all, so columns 1 and 5 are absent. A null text or date
  // becomes a formula for an empty text, and a null integer a plain empty text.
  EXPECT_EQ(Row(2), (std::vector<std::string>{"cells(2,2) := '=\"\"'", "cells(2,3) := '=\"\"'",
                                              "cells(2,4) := ''"}));
  // Text containing double quotes is written plainly, as the quotes would end the formula's own
  // string early. The day before 1900-01-01 is written as text, while that day itself, in the next
  // row, goes out as a real date. Integers are written as text.
  EXPECT_EQ(Row(3), (std::vector<std::string>{"cells(3,1) := 12.5", "cells(3,2) := 'diz \"oi\"'",
                                              "cells(3,3) := '=\"31/12/1899\"'",
                                              "cells(3,4) := '7'", "cells(3,5) := 3.25"}));
  EXPECT_EQ(Row(4), (std::vector<std::string>{"cells(4,1) := 12", "cells(4,2) := '=\"O'Brien\"'",
                                              "cells(4,3) := date 1900-01-01 00:00:00",
                                              "cells(4,4) := ''"}));
  // Wrapping keeps such a text from being calculated: the cell shows =1+1 and not 2.
  EXPECT_TRUE(Has("cells(5,2) := '=\"=1+1\"'"));
  // Per-cell pictures show the decimals the display format shows; a field
  // without display format gets none.
  std::vector<std::string> pictures;
  // The optional decimals of "#,##0.###" are settled value by value: 12.5 needs one, 12 needs none
  // and 1234.567 needs three.
  for (const Call& c : rec.Of("cells.NumberFormat")) pictures.push_back(c.Text());
  EXPECT_EQ(pictures, (std::vector<std::string>{"cells(3,1).NumberFormat := '#.##0,0'",
                                                "cells(4,1).NumberFormat := '#.##0'",
                                                "cells(5,1).NumberFormat := '#.##0,000'"}));
}

TEST_F(Exporter, RefusedFormulaIsWrittenAsPlainText) {
  // Refuses just the formula for the first row, so the second row shows that the export carries on
  // normally.
  rec.refuse = [](const Call& c) {
    const auto* text = std::get_if<std::string>(&c.value);
    return c.member == "cells" && text != nullptr && *text == "=\"abc\"";
  };
  TestTable t({Text("S")}, {{std::string("abc")}, {std::string("def")}});
  EXPECT_EQ(Export({.Table = t.table}), exporting::ExportOutcome::Shown);
  // The recording holds the refused call as well as the second attempt, which writes the same text
  // without the formula around it. No message is shown, because the fallback succeeded.
  EXPECT_EQ(Row(2), (std::vector<std::string>{"cells(2,1) := '=\"abc\"'", "cells(2,1) := 'abc'"}));
  EXPECT_TRUE(dialogs.entries.empty());
}

TEST_F(Exporter, FramingAndStripingCoverTheTableOnly) {
  TestTable t({Text("A"), Text("B")},
              {{std::string("1")}, {std::string("2")}, {std::string("3")}, {std::string("4")}});
  Export({.Table = t.table, .Framed = "S", .Striped = "S"});
  // Four data rows below a header in row 1 make the frame A1 to B5. Stripes begin with the first
  // data row and then take every second one, so the header is never shaded.
  EXPECT_EQ(rec.Of("RANGE.Borders.LineStyle").at(0).Text(), "RANGE(A1,B5).Borders.LineStyle := 1");
  std::vector<std::string> shaded;
  for (const Call& c : rec.Of("RANGE.Interior.Color")) shaded.push_back(c.Text());
  EXPECT_EQ(shaded, (std::vector<std::string>{"RANGE(A2,B2).Interior.Color := 15461355",
                                              "RANGE(A4,B4).Interior.Color := 15461355"}));
  EXPECT_TRUE(Has("cells(1,1).font.bold := true"));

  // Neither flag, or a lower-case one: no borders, no shading, plain header.
  rec = {};
  // The flags are compared with a capital S exactly. Framing also decides whether the header is
  // bold.
  Export({.Table = t.table, .Framed = "s", .Striped = "N"});
  EXPECT_TRUE(rec.Of("RANGE.Borders.LineStyle").empty());
  EXPECT_TRUE(rec.Of("RANGE.Interior.Color").empty());
  EXPECT_TRUE(rec.Of("cells.font.bold").empty());
}

TEST_F(Exporter, SubtotalsOnGroupChangesAndTotalsBelowThem) {
  TestTable t({Text("GRUPO"), Text("NOME"), Real("ESTOQUE", "#,##0.###"), Int("N")},
              {{std::string("a"), std::string("x"), 1.5, std::int32_t{1}},
               {std::string("a"), std::string("y"), 2.25, std::int32_t{2}},
               {std::string("b"), std::string("z"), 10.0, std::int32_t{4}}});
  // Lower-case list entries sum their columns as the totals row finds them.
  Export({.Table = t.table,
          .Framed = "S",
          .TotalsList = " estoque;NOME;n[#,##0] ",
          .GroupFields = "GRUPO",
          .Striped = "S"});
  // Rows: header 1, a x 2, a y 3, subtotal 4, b z 5, subtotal 6, totals 7.
  EXPECT_EQ(Row(4), (std::vector<std::string>{"cells(4,1) := 'SubTotal'", "cells(4,3) := 3.75",
                                              "cells(4,4) := 3"}));
  EXPECT_TRUE(Has("cells(4,3).NumberFormat := '#.##0,'"));
  // The last group has no following change of key, so its subtotal is written once the rows run
  // out. It holds 10 and 4 only, which shows that the sums start again with each group.
  EXPECT_EQ(Row(6), (std::vector<std::string>{"cells(6,1) := 'SubTotal'", "cells(6,3) := 10",
                                              "cells(6,4) := 4"}));
  // The totals add the data rows and not the subtotals: 3.75 + 10 = 13.75, and 3 + 4 = 7. NOME,
  // being listed, gets a total of 0 here although it has none in the subtotal rows.
  EXPECT_EQ(Row(7), (std::vector<std::string>{"cells(7,1) := 'Totais'", "cells(7,2) := 0",
                                              "cells(7,3) := 13.75", "cells(7,4) := 7"}));
  EXPECT_TRUE(Has("cells(7,3).NumberFormat := '#.##0,00'"));  // the per-cell picture of 13.75
  EXPECT_TRUE(Has("cells(7,4).NumberFormat := '#.##0'"));     // the list's own picture
  for (int j = 1; j <= 4; ++j) {
    EXPECT_TRUE(Has("cells(7," + std::to_string(j) + ").font.bold := true"));
    EXPECT_TRUE(Has("cells(6," + std::to_string(j) + ").font.bold := true"));
  }
  EXPECT_EQ(rec.Of("RANGE.Borders.LineStyle").at(0).Text(), "RANGE(A1,D7).Borders.LineStyle := 1");
  std::vector<std::string> shaded;
  for (const Call& c : rec.Of("RANGE.Interior.Color")) shaded.push_back(c.first);
  // Subtotal rows take part in the alternation, so rows 4 and 6 are shaded like data rows.
  EXPECT_EQ(shaded, (std::vector<std::string>{"A2", "A4", "A6"}));
}

TEST_F(Exporter, ColumnColoursByNameOrNumberOverTheShading) {
  TestTable t({Text("A"), Text("B"), Text("C")}, {{std::string("1")}, {std::string("2")}});
  Export({.Table = t.table,
          .Title = "T",
          .ColourList = " a[clYellow];C[$0000FF] ",
          .Striped = "S",
          .ColumnCount = 3});
  // The title puts the header in row 3 and the data in rows 4 and 5. The stripe covers data only,
  // but a column colour also includes the header cell. The colours must come after the stripes,
  // because a later fill of the same cell replaces the earlier one. The value after the dollar
  // sign is hexadecimal, so $0000FF is 255.
  const auto colours = rec.Of("RANGE.Interior.Color");
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours[0].Text(), "RANGE(A4,C4).Interior.Color := 15461355");
  EXPECT_EQ(colours[1].Text(), "RANGE(A3,A5).Interior.Color := 65535");
  EXPECT_EQ(colours[2].Text(), "RANGE(C3,C5).Interior.Color := 255");
}

TEST_F(Exporter, PageSetUpComesAfterTheSheetIsFilledAndChangesNoCell) {
  struct Case {
    std::string title, subtitle, groups;
    std::vector<std::string> set_up;
  } cases[] = {
      {"Reposição de Estoque",
       "Filial 3",
       "",
       {"PageSetup.Orientation := 2", "PageSetup.FitToPagesWide := 1",
        "PageSetup.FitToPagesTall := 0", "PageSetup.PrintTitleRows := '$1:$4'",
        "PageSetup.PaperSize := 9", "PageSetup.CenterFooter := 'Página &P de &N'",
        "ActiveWindow.SplitRow := 4", "ActiveWindow.FreezePanes := true",
        "RANGE(A4,B7).AutoFilter"}},
      // No top block, and subtotal rows inside the filtered range.
      {"",
       "",
       "A",
       {"PageSetup.Orientation := 2", "PageSetup.FitToPagesWide := 1",
        "PageSetup.FitToPagesTall := 0", "PageSetup.PrintTitleRows := '$1:$1'",
        "PageSetup.PaperSize := 9", "PageSetup.CenterFooter := 'Página &P de &N'",
        "ActiveWindow.SplitRow := 1", "ActiveWindow.FreezePanes := true",
        "RANGE(A1,B6).AutoFilter"}},
  };
  // The filter runs from the header to the last row above the totals. With both titles that is
  // header 4 and data 5 to 7, so it ends at B7. With groups it is header 1, x in 2 and 3, a
  // subtotal in 4, y in 5 and a subtotal in 6, so it ends at B6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.groups);
    TestTable t({Text("A"), Real("B", "#,##0.###")},
                {{std::string("x"), 1.5}, {std::string("x"), 2.0}, {std::string("y"), 3.0}});
    exporting::ExportArguments args{.Table = t.table,
                                    .Framed = "S",
                                    .Title = c.title,
                                    .Subtitle = c.subtitle,
                                    .TotalsList = "B",
                                    .TitleColumn = 2,
                                    .GroupFields = c.groups,
                                    .Striped = "S"};
    rec = {};
    Export(args);
    // The same export without page set-up is the baseline that the second run is compared with.
    const auto plain = Texts();
    rec = {};
    args.PageSetup = true;
    EXPECT_EQ(Export(args), exporting::ExportOutcome::Shown);
    auto texts = Texts();
    // Between the filling and the showing, and nothing else changed.
    const auto shown = std::find(texts.begin(), texts.end(), "visible := true");
    // Guards the iterator arithmetic below: with fewer calls before the showing, stepping back
    // would leave the vector.
    ASSERT_GE(shown - texts.begin(), static_cast<std::ptrdiff_t>(c.set_up.size()));
    EXPECT_EQ(std::vector<std::string>(shown - static_cast<std::ptrdiff_t>(c.set_up.size()), shown),
              c.set_up);
    // With the set-up calls taken out, the two runs must be identical, so a set-up call made
    // anywhere else would show up here.
    texts.erase(shown - static_cast<std::ptrdiff_t>(c.set_up.size()), shown);
    EXPECT_EQ(texts, plain);
  }
}

TEST_F(Exporter, FailuresShowTheMessageAndStillShowTheWorkbook) {
  struct Case {
    const char* name;
    std::string colours, groups;
    std::string error_part;
  };
  // Both mistakes lie in the arguments and not in the data, and both come to light after the
  // application has started, so there is a workbook to show.
  const Case cases[] = {
      {"unknown colour", "A[clNaoExiste]", "", "'clNaoExiste' não é um valor inteiro válido"},
      {"group field that is not a field", "", "NADA", "NADA"},
  };
  for (const Case& c : cases) {
    rec = {};
    dialogs.entries.clear();
    TestTable t({Text("A")}, {{std::string("1")}, {std::string("2")}});
    EXPECT_EQ(Export({.Table = t.table, .ColourList = c.colours, .GroupFields = c.groups}),
              exporting::ExportOutcome::Failed);
    ASSERT_EQ(dialogs.entries.size(), 1u) << c.name;
    EXPECT_EQ(dialogs.entries[0].kind, ui::RecordingDialogs::Entry::Kind::Warning);
    EXPECT_EQ(dialogs.entries[0].caption, "Erro");
    const std::string& text = dialogs.entries[0].text;
    EXPECT_EQ(text.rfind(
                  "Aconteceu um erro desconhecido durante a conversãoda tabela para o Ms-Excel", 0),
              0u)
        << text;
    EXPECT_NE(text.find(c.error_part), std::string::npos) << text;
    const auto texts = Texts();
    ASSERT_GE(texts.size(), 3u);
    // The showing is the same as after a success and comes last, so the user sees whatever was
    // filled in before the failure.
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
              (std::vector<std::string>{"visible := true", "Application.WindowState := -4140",
                                        "Application.WindowState := -4137"}));
    EXPECT_EQ(progress.position, 0);
  }
}

TEST_F(Exporter, ApplicationThatCannotStartOrRefusesACall) {
  TestTable t({Text("A"), Text("B")}, {{std::string("1")}});
  rec.start_failure = "sem pasta gravável";
  EXPECT_EQ(Export({.Table = t.table}), exporting::ExportOutcome::Failed);
  ASSERT_EQ(dialogs.entries.size(), 2u);
  // A failed start gives two messages: one about the application's version, then the general one
  // carrying the reason, which follows an empty line.
  EXPECT_EQ(dialogs.entries[0].caption, "Erro");
  EXPECT_EQ(dialogs.entries[0].text, "Versão do Ms-ExcelIncompatível");
  EXPECT_EQ(dialogs.entries[1].text,
            "Aconteceu um erro desconhecido durante a conversãoda tabela para o Ms-Excel\r\n\r\n"
            "sem pasta gravável");
  EXPECT_EQ(progress.position, 0);

  // A refused call stops the export there.
  rec = {};
  // The dialogs are not part of rec, so the two messages of the failed start have to be cleared
  // separately.
  dialogs.entries.clear();
  rec.refuse = [](const Call& c) { return c.member == "RANGE.Borders.LineStyle"; };
  EXPECT_EQ(Export({.Table = t.table, .Framed = "S"}), exporting::ExportOutcome::Failed);
  EXPECT_EQ(dialogs.Texts(),
            std::vector<std::string>{
                "Aconteceu um erro desconhecido durante a conversãoda tabela para o Ms-Excel\r\n\r\n"
                "Chamada recusada pela planilha"});
  // Fitting the columns would come after the borders, so its absence shows that the export went no
  // further. The workbook is still made visible once.
  EXPECT_TRUE(rec.Of("columns.AutoFit").empty());
  EXPECT_EQ(rec.Of("visible").size(), 1u);

  // More columns than fields.
  rec = {};
  dialogs.entries.clear();
  EXPECT_EQ(Export({.Table = t.table, .ColumnCount = 3}), exporting::ExportOutcome::Failed);
  EXPECT_NE(dialogs.Texts().at(0).find("2 campos"), std::string::npos);
}

TEST_F(Exporter, SumsHaveRoomForEightyColumns) {
  std::vector<FieldDef> defs;
  for (int i = 1; i <= 81; ++i) defs.push_back(Real("F" + std::to_string(i)));
  TestTable t(defs, {{1.0}});
  // Column 81 is one more than the sums can hold. The check is made before the application starts,
  // so no half-filled sheet appears, and the message states the limit.
  EXPECT_EQ(Export({.Table = t.table, .TotalsList = "F81"}), exporting::ExportOutcome::Failed);
  EXPECT_EQ(rec.started, 0);
  EXPECT_NE(dialogs.Texts().at(0).find("80"), std::string::npos);
  dialogs.entries.clear();
  // The limit applies to the exported columns and not to the table's fields: the same table passes
  // when cut to 80. The header, one data row and the totals put the sums in row 3, where F80,
  // having no value, gives 0.
  EXPECT_EQ(Export({.Table = t.table, .TotalsList = "F1;F80", .ColumnCount = 80}),
            exporting::ExportOutcome::Shown);
  EXPECT_TRUE(Has("cells(3,1) := 1"));
  EXPECT_TRUE(Has("cells(3,80) := 0"));
}

TEST_F(Exporter, ProgressStepsPerRowWithEventBreaksEveryTwentyRows) {
  std::vector<std::vector<Value>> rows(45, std::vector<Value>{std::string("x")});
  TestTable t({Text("A")}, rows);
  Export({.Table = t.table});
  EXPECT_EQ(progress.max, 45);
  // 45 rows reach a multiple of twenty twice, at 20 and 40. The position is back at 0 once the
  // export is over.
  EXPECT_EQ(progress.event_breaks, 2);
  EXPECT_EQ(progress.position, 0);
}

TEST(ExporterHelpers, ColumnLettersAndPictures) {
  // The letters have no digit for zero, so 26 is Z and not a carry. 27 starts again at AA, 702 =
  // 26 * 26 + 26 is the last pair, ZZ, and 703 needs a third letter.
  const std::pair<int, const char*> letters[] = {{1, "A"},   {26, "Z"},   {27, "AA"},  {52, "AZ"},
                                                 {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
  for (const auto& [n, text] : letters) EXPECT_EQ(exporting::ColumnLetters(n), text) << n;

  const ui::FormatSettings br;
  EXPECT_EQ(exporting::ConvertPicture("#,##0", br), "#.##0");
  EXPECT_EQ(exporting::ConvertPicture("#,##0.00", br), "#.##0,00");
  // A colon in a picture also becomes the decimal separator.
  EXPECT_EQ(exporting::ConvertPicture("0:00", br), "0,00");
  EXPECT_EQ(exporting::PerCellPicture(12.5, "#,##0.###", br), "#.##0,0");
  EXPECT_EQ(exporting::PerCellPicture(12, "#,##0.###", br), "#.##0");
  EXPECT_EQ(exporting::PerCellPicture(1234.567, "#,##0.###", br), "#.##0,000");
  // Without optional decimals in the display format there is nothing to decide per value, and the
  // empty result means no picture, even for 12.5.
  EXPECT_EQ(exporting::PerCellPicture(12.5, "#,##0", br), "");
  // A subtotal's picture does not depend on its value: the optional decimals are dropped, but the
  // separator before them stays.
  EXPECT_EQ(exporting::SubtotalPicture("#,##0.###", br), "#.##0,");
  EXPECT_EQ(exporting::SubtotalPicture("###", br), "#");

  // With point-decimal settings the pictures keep the toolkit's notation,
  // which is then also the system's.
  ui::FormatSettings point;
  point.decimal_separator = '.';
  point.thousands_separator = ',';
  EXPECT_EQ(exporting::ConvertPicture("#,##0.00", point), "#,##0.00");
  EXPECT_EQ(exporting::PerCellPicture(12.5, "#,##0.###", point), "#,##0.0");

  EXPECT_EQ(exporting::RepeatText("0", 3), "000");
  // A count of zero or less gives an empty text and is no error.
  EXPECT_EQ(exporting::RepeatText("ab", 0), "");
  EXPECT_EQ(exporting::RepeatText("ab", -1), "");
  EXPECT_EQ(exporting::ReplaceChar("a.b.c", '.', "::"), "a::b::c");
}

TEST(ExporterHelpers, GroupKeyJoinsTheNamedFields) {
  TestTable t({Text("A"), Int("B"), Text("C")},
              {{std::string("x"), std::int32_t{12}, std::string("z")}});
  // The key is read from the current record, so the table must first be placed on one.
  t.table.First();
  EXPECT_EQ(exporting::GroupKeyOf(t.table, ""), "");
  EXPECT_EQ(exporting::GroupKeyOf(t.table, "A"), "x");
  // Values are joined in the order of the list and not of the table, with nothing between them: z,
  // x and 12 give "zx12". Field names match in either letter case.
  EXPECT_EQ(exporting::GroupKeyOf(t.table, "C;a;B"), "zx12");
  EXPECT_THROW(exporting::GroupKeyOf(t.table, "A;NADA"), std::exception);
}

}  // namespace

// Every call of a rich export, in order, against a recorded copy: any change
// in what the exporter asks of the application shows here. A failing colour
// pins where a failure stops the sheet.
TEST_F(Exporter, RichExportMakesTheRecordedCalls) {
  // Both cases differ only in the second colour. The unknown name stops the export while the
  // columns are being coloured, so the two recordings show how much of the sheet is done by then.
  const struct {
    const char* file;
    std::string colours;
  } cases[] = {{"rich_export.calls", "ESTOQUE[clYellow];Nome[$00FF00]"},
               {"rich_export_failing.calls", "ESTOQUE[clYellow];Nome[clNaoExiste]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    rec = {};
    dialogs.entries.clear();
    // The rows bring together the special cases tested singly above: text with quotes, text
    // starting with an equals sign, a date before 1900, and null numbers and dates. FORA is the
    // seventh field and must stay out, as ColumnCount is 6.
    TestTable t({Text("GRUPO"), Labelled(Text("NOME"), "Nome"), Real("ESTOQUE", "#,##0.###"),
                 Int("N"), When("DIA"), Real("PRECO", "#,##0.00"), Text("FORA")},
                {{std::string("a"), std::string("x \"1\""), 1.5, std::int32_t{1},
                  Value{year{2024} / 2 / 29}, 9.9, std::string("f")},
                 {std::string("a"), std::string("=y"), 2.25, std::int32_t{2}, Value{}, 10.0,
                  std::string("f")},
                 {std::string("b"), std::string("z"), 10.0, Value{}, Value{year{1899} / 1 / 2},
                  Value{}, std::string("f")}});
    Export({.Table = t.table,
            .Framed = "S",
            .Title = "Reposição de Estoque",
            .Subtitle = "Filial 3",
            .ColumnSpec = "GRUPO=>'Grupo' nome=>'Produto' ESTOQUE=>'Estoque[#,##0.0]' "
                          "PRECO=>'Preço[#,##0.00]' N=>'N' ",
            .TotalsList = " estoque;N[#,##0];PRECO ",
            .TitleColumn = 2,
            .ColourList = c.colours,
            .GroupFields = "GRUPO",
            .Striped = "S",
            .ColumnCount = 6,
            .PageSetup = true});
    std::ifstream in(std::string(REP_EXPORT_DATA_DIR) + "/" + c.file);
    // An ASSERT, so that a recording that cannot be opened is reported as such and not as a long
    // list of differing calls.
    ASSERT_TRUE(in) << c.file;
    std::vector<std::string> expected;
    // The file holds one call per line, in the form that Texts gives.
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    EXPECT_EQ(Texts(), expected);
  }
}
