// The export plan from arguments and a table's fields alone: no application,
// no rows written.
#include "export/plan.h"

#include <gtest/gtest.h>

namespace {

using memtable::FieldDef;
using memtable::FieldType;

// Only text fields get a size. A field without a label goes by its name, which is why GRUPO is
// captioned "GRUPO".
FieldDef Field(std::string name, FieldType type, std::string label = "", std::string format = "") {
  return {std::move(name),  type, type == FieldType::String ? 20 : 0, false, std::move(label),
          std::move(format)};
}

// A table labelled GRUPO, Produto (field NOME), ESTOQUE and PRECO, with one row.
struct Fixture {
  Fixture()
      : table("T", {Field("GRUPO", FieldType::String), Field("NOME", FieldType::String, "Produto"),
                    Field("ESTOQUE", FieldType::Float, "", "#,##0.###"),
                    Field("PRECO", FieldType::Integer)}) {
    // The data set must exist before a row is appended, and Post stores the row that TopBlockRows
    // counts as data_rows.
    table.CreateDataSet();
    table.Append();
    table.Post();
  }
  // Takes the arguments by value, so a test can change its own copy and plan again.
  exporting::ExportPlan Plan(exporting::ExportArguments args) const {
    return exporting::PlanExport(args, format);
  }
  exporting::ExportArguments Args() { return {.Table = table}; }
  memtable::Table table;
  ui::FormatSettings format;  // Brazilian defaults
};

TEST(ExportPlan, CaptionsAndPicturesFromTheColumnSpec) {
  Fixture f;
  auto args = f.Args();
  // Keys match whole labels in any letter case; the picture is converted; a
  // caption without its closing quote runs to the end of the text.
  args.ColumnSpec =
      "produto=>'Nome do produto' XESTOQUE=>'Não' ESTOQUE=>'Estoque[#,##0.0]' "
      "PRECO=>'Preço";
  const auto plan = f.Plan(args);
  ASSERT_EQ(plan.columns.size(), 4u);
  // GRUPO is not in the spec and keeps its label. XESTOQUE is no column, and the "ESTOQUE=>"
  // inside it must not give ESTOQUE the caption "Não".
  const std::pair<const char*, const char*> expected[] = {
      {"GRUPO", ""}, {"Nome do produto", ""}, {"Estoque", "#.##0,0"}, {"Preço", ""}};
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(plan.columns[j].caption, expected[j].first) << j;
    EXPECT_EQ(plan.columns[j].picture, expected[j].second) << j;
  }
  // This picture comes from the field's own format with the Brazilian separators, apart from the
  // one the spec asks for.
  EXPECT_EQ(plan.columns[2].converted_format, "#.##0,###");
  EXPECT_EQ(plan.columns[1].name, "NOME");
}

TEST(ExportPlan, TotalsSumNumericColumnsAndCarryTheListsPicture) {
  struct Case {
    std::string list;
    // An empty list gives no totals row, while a list of blanks gives a row with nothing totalled
    // in it.
    bool totals_row;
    // A listed column is totalled; it is summed only if it is numeric too. Produto is listed but
    // holds text, so it gets true and false.
    std::vector<bool> totalled, summed;
    std::string estoque_picture;
  } cases[] = {
      {"", false, {false, false, false, false}, {false, false, false, false}, ""},
      // A text column may be listed: its total shows 0, nothing is added up.
      {" estoque;Produto;PRECO[#,##0] ",
       true,
       {false, true, true, true},
       {false, false, true, true},
       ""},
      {"ESTOQUE[#,##0.00];GRUPO",
       true,
       {true, false, true, false},
       {false, false, true, false},
       "#.##0,00"},
      {"  ", true, {false, false, false, false}, {false, false, false, false}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    Fixture f;
    auto args = f.Args();
    args.TotalsList = c.list;
    const auto plan = f.Plan(args);
    EXPECT_EQ(plan.totals_row, c.totals_row);
    for (std::size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(plan.columns[j].totalled, c.totalled[j]) << j;
      EXPECT_EQ(plan.columns[j].summed, c.summed[j]) << j;
    }
    // A picture belongs to the entry it follows: "PRECO[#,##0]" leaves ESTOQUE's total without
    // one.
    EXPECT_EQ(plan.columns[2].total_picture, c.estoque_picture);
  }
}

TEST(ExportPlan, ColoursByNameOrNumberAndBadNamesKeptForTheWriter) {
  Fixture f;
  auto args = f.Args();
  // Entries may come in any order and are matched by label, so Produto reaches the field NOME. The
  // value keeps red in its low byte: $0000FF is 255, pure red.
  args.ColourList = " grupo[clYellow];ESTOQUE[$0000FF];Produto[clNaoExiste] ";
  const auto plan = f.Plan(args);
  ASSERT_TRUE(plan.columns[0].colour);
  EXPECT_EQ(plan.columns[0].colour->value, 65535);
  ASSERT_TRUE(plan.columns[1].colour);
  // A bad name does not make the plan fail; the message waits in the column's colour.
  EXPECT_EQ(plan.columns[1].colour->error, "'clNaoExiste' não é um valor inteiro válido");
  ASSERT_TRUE(plan.columns[2].colour);
  EXPECT_EQ(plan.columns[2].colour->value, 255);
  EXPECT_TRUE(plan.columns[2].colour->error.empty());
  EXPECT_FALSE(plan.columns[3].colour);
}

TEST(ExportPlan, TopBlockRows) {
  struct Case {
    std::string title, subtitle;
    // With -1 the columns are not cut short: a title in column 2 still leaves room for the date
    // further right.
    int title_column, column_count;
    int height, subtitle_row;
    bool dated;
  } cases[] =
      {
          {"", "", 1, -1, 0, 1, false},  {"T", "", 1, -1, 2, 2, true},
          {"", "S", 1, -1, 2, 1, false}, {"T", "S", 2, -1, 3, 2, true},
          {"T", "S", 2, 2, 3, 2, false},  // the title's column is the last: no date
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.subtitle + "|" + std::to_string(c.column_count));
    Fixture f;
    auto args = f.Args();
    args.Title = c.title;
    args.Subtitle = c.subtitle;
    args.TitleColumn = c.title_column;
    args.ColumnCount = c.column_count;
    const auto plan = f.Plan(args);
    EXPECT_EQ(plan.height, c.height);
    // Each line of the top block takes a row and a blank one follows. Title and subtitle give
    // height 3 and put the header in row 4; with neither, the header is in row 1.
    EXPECT_EQ(plan.HeaderRow(), c.height + 1);
    EXPECT_EQ(plan.subtitle_row, c.subtitle_row);
    EXPECT_EQ(plan.dated, c.dated);
    EXPECT_EQ(plan.data_rows, 1);
  }
}

TEST(ExportPlan, ColumnCountMustNameFieldsOfTheTable) {
  Fixture f;
  auto args = f.Args();
  args.ColumnCount = 2;
  EXPECT_EQ(f.Plan(args).columns.size(), 2u);
  // Zero is refused, unlike -1, and so is any count above the table's four fields, such as 5
  // below.
  args.ColumnCount = 0;
  EXPECT_THROW(f.Plan(args), std::runtime_error);
  args.ColumnCount = 5;
  try {
    f.Plan(args);
    // Reached only if the plan accepts five columns; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "A tabela T tem 4 campos; pedidas 5 colunas");
  }
}

}  // namespace
