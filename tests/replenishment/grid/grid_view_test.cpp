// The grid as the screen shows it, on a table of rows (no database): sorts
// of each column kind, the search, the filters, the counts and the
// shortfall, and cds3 left as it was.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <optional>

#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/rules/tables.h"

namespace {

using replenishment::GridFilter;
using replenishment::GridView;
using replenishment::GridViewModel;
using replenishment::SortOrder;

struct Row {
  const char* code;
  const char* name;
  const char* colour;
  std::optional<double> enviar, possiv;
};

// Computed order 0..7; shortfalls 3, 0, 0, 10, 0, 1.25, 5, 0.
const Row kRows[] = {
    {"P10", "Camisa Pólo", "Azul", 5, 2},
    {"p2", "calça jeans", "Vermelho", 3, 3},
    {"P3", "Boné", "Preto", -1, 0},
    {"A1", "Camisa polo", "Branco", 10, 0},
    {"B7", "Algodão Cru", "Azul", 0, 0},
    {"C5", "ALGODAO CRU", "Cinza", 2.5, 1.25},
    {"D9", "Camisa Polo", "Azul", 5, std::nullopt},
    {"E1", "Édredom", "Azul", std::nullopt, std::nullopt},
};

void Fill(memtable::Table& grid, std::size_t rows = std::size(kRows)) {
  grid.Close();
  grid.CreateDataSet();
  for (std::size_t i = 0; i < rows; ++i) {
    const Row& r = kRows[i];
    grid.Append();
    grid.Set("CODIGO", std::string(r.code));
    grid.Set("NOME", std::string(r.name));
    grid.Set("NOME_COR", std::string(r.colour));
    grid.Set("TAMANHO", std::string("M"));
    if (r.enviar) grid.Set("ENVIAR", *r.enviar);
    if (r.possiv) grid.Set("POSSIV", *r.possiv);
    grid.Post();
  }
}

class GridViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(grid_);
    cells_.ShowAppendedRows();
    grid_.First();
    before_ = grid_.SaveToString();
  }
  void TearDown() override {
    // Nothing the view does changes cds3 or its current row.
    EXPECT_EQ(grid_.SaveToString(), before_);
    EXPECT_EQ(grid_.RecNo(), 1u);
  }

  // cds3 rows in the order shown.
  std::vector<int> Shown() const {
    std::vector<int> rows;
    for (int i = 0; i < view_.rowCount(); ++i) rows.push_back(view_.GridRowOf(view_.index(i, 0)));
    return rows;
  }
  std::string Text(int row, int column) const {
    return view_.index(row, column).data().toString().toStdString();
  }

  memtable::Table grid_{"cds3", replenishment::GridFields()};
  replenishment::GridModel cells_{grid_};
  GridViewModel view_{cells_, grid_};
  std::string before_;
};

constexpr int kCodigo = 0, kNome = 1, kNomeCor = 2, kEnviar = 7, kFalta = 10;

TEST_F(GridViewTest, TitleClicksSortAscendingThenDescendingThenBackToTheComputedOrder) {
  struct Case {
    const char* what;
    int column;
    std::vector<int> ascending, descending;
  };
  const Case cases[] = {
      // Accents and case count only between words otherwise equal: none
      // before an accent, lower case before upper case.
      {"texts", kNome, {5, 4, 2, 1, 3, 6, 0, 7}, {7, 0, 6, 3, 1, 2, 4, 5}},
      // Codes as texts: "P10" before "p2", letter case aside.
      {"codes", kCodigo, {3, 4, 5, 6, 7, 0, 1, 2}, {2, 1, 0, 7, 6, 5, 4, 3}},
      // Equal texts stay in the computed order both ways.
      {"ties", kNomeCor, {0, 4, 6, 7, 3, 5, 2, 1}, {1, 2, 5, 3, 0, 4, 6, 7}},
      // Numbers as numbers (10 after 2,5), empty first.
      {"numbers", kEnviar, {7, 2, 4, 5, 1, 0, 6, 3}, {3, 0, 6, 1, 5, 4, 2, 7}},
      {"shortfall", kFalta, {1, 2, 4, 7, 5, 0, 6, 3}, {3, 6, 0, 5, 1, 2, 4, 7}},
  };
  const std::vector<int> computed = {0, 1, 2, 3, 4, 5, 6, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.ClickTitle(c.column);
    EXPECT_EQ(view_.View().Order(), SortOrder::Ascending);
    EXPECT_EQ(Shown(), c.ascending);
    view_.ClickTitle(c.column);
    EXPECT_EQ(view_.View().Order(), SortOrder::Descending);
    EXPECT_EQ(Shown(), c.descending);
    view_.ClickTitle(c.column);
    EXPECT_EQ(view_.View().SortColumn(), -1);
    EXPECT_EQ(Shown(), computed);
  }
  // Another column starts again at ascending.
  view_.ClickTitle(kNome);
  view_.ClickTitle(kCodigo);
  EXPECT_EQ(view_.View().SortColumn(), kCodigo);
  EXPECT_EQ(Shown(), cases[1].ascending);
  // The cells follow their rows.
  EXPECT_EQ(Text(0, kCodigo), "A1");
  EXPECT_EQ(Text(0, kNome), "Camisa polo");
  EXPECT_EQ(Text(0, kFalta), "10");
}

TEST_F(GridViewTest, SearchAndFiltersNarrowTheRowsAndTheLegendCountsThem) {
  struct Case {
    GridFilter filter;
    std::vector<int> rows;
    const char* count;
    const char* shortfall;
  };
  const Case cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6, 7}, "8 itens", "19,25"},
      {{"algodao"}, {4, 5}, "2 de 8 itens", "1,25"},  // accents and case aside
      {{"ALGODÃO"}, {4, 5}, "2 de 8 itens", "1,25"},
      {{"pólo"}, {0, 3, 6}, "3 de 8 itens", "18"},
      {{"P1"}, {0}, "1 de 8 itens", "3"},             // the code
      {{"azul"}, {0, 4, 6, 7}, "4 de 8 itens", "8"},  // the colour name
      {{"cru azul"}, {}, "0 de 8 itens", "0"},        // never across two fields
      {{"", true}, {0, 1, 5}, "3 de 8 itens", "4,25"},
      {{"", false, true}, {0, 3, 5, 6}, "4 de 8 itens", "19,25"},
      {{"", true, true}, {0, 5}, "2 de 8 itens", "4,25"},
      {{"camisa", false, true}, {0, 3, 6}, "3 de 8 itens", "18"},
      {{"camisa", true, true}, {0}, "1 de 8 itens", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.search + (c.filter.only_sendable ? " saldo" : "") +
                 (c.filter.only_short ? " falta" : ""));
    view_.SetFilter(c.filter);
    EXPECT_EQ(Shown(), c.rows);
    EXPECT_EQ(view_.CountCaption().toStdString(), c.count);
    // While narrowed, the shown rows' beside the whole grid's.
    EXPECT_EQ(view_.ShortfallCaption().toStdString(),
              std::string(c.shortfall) + (view_.View().Narrowed() ? " de 19,25" : ""));
  }
  // A hidden row has no index; a shown one is found where it went.
  view_.SetFilter({"camisa"});
  view_.ClickTitle(kNome);
  EXPECT_FALSE(view_.IndexOfGridRow(1, kNome).isValid());
  EXPECT_EQ(view_.IndexOfGridRow(0, kNome).row(), 2);
  EXPECT_EQ(view_.GridRowOf({}), -1);
}

TEST_F(GridViewTest, TypingLetterByLetterShowsWhatAFreshSearchShows) {
  // Each step narrows what is shown (or widens it again) in the current sort.
  view_.ClickTitle(kNome);
  view_.ClickTitle(kNome);
  const std::pair<const char*, bool> steps[] = {
      {"c", false}, {"ca", false}, {"cam", false}, {"cami", true}, {"cam", true},
      {"c", false}, {"", true},    {"a", true},    {"al", false},  {"", false},
  };
  for (const auto& [text, short_only] : steps) {
    SCOPED_TRACE(text);
    const GridFilter filter{text, false, short_only};
    view_.SetFilter(filter);
    memtable::Table copy("cds3", replenishment::GridFields());
    Fill(copy);
    GridView fresh(copy);
    fresh.SortBy(kNome, SortOrder::Descending);
    fresh.SetFilter(filter);
    std::vector<int> expected;
    for (std::size_t i = 0; i < fresh.ShownCount(); ++i) {
      expected.push_back(static_cast<int>(fresh.GridRow(i)));
    }
    EXPECT_EQ(Shown(), expected);
  }
}

TEST_F(GridViewTest, ANewFillingResetsTheSortAndKeepsSearchAndFilters) {
  view_.SetFilter({"camisa", false, true});
  view_.ClickTitle(kCodigo);
  ASSERT_EQ(Shown(), (std::vector<int>{3, 6, 0}));

  Fill(grid_, 7);  // another run: emptied, then rows appended
  cells_.ShowAppendedRows();
  EXPECT_EQ(view_.View().SortColumn(), -1);
  EXPECT_EQ(view_.View().Filter().search, "camisa");
  EXPECT_EQ(Shown(), (std::vector<int>{0, 3, 6}));
  EXPECT_EQ(view_.CountCaption().toStdString(), "3 de 7 itens");

  // Rows appended without emptying keep the sort.
  view_.ClickTitle(kCodigo);
  Fill(grid_, 1);
  cells_.ShowAppendedRows();
  EXPECT_EQ(view_.CountCaption().toStdString(), "1 de 1 item");
  grid_.Close();
  EXPECT_EQ(view_.rowCount(), 0);
  EXPECT_EQ(view_.CountCaption().toStdString(), "0 de 0 itens");
  EXPECT_EQ(view_.ShortfallCaption().toStdString(), "0 de 0");
  Fill(grid_);
  cells_.ShowAppendedRows();
  grid_.First();
}

TEST_F(GridViewTest, TheShortfallColumnIsBoldRedAboveZero) {
  ASSERT_EQ(view_.columnCount(), 15);  // then the branch's three, then "Em orçamento"
  EXPECT_EQ(view_.headerData(kFalta, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
            "Falta");
  EXPECT_EQ(view_.headerData(kNome, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
            "Produto");
  const std::pair<int, const char*> shortfalls[] = {{0, "3"}, {1, "0"}, {5, "1,25"}, {7, "0"}};
  for (const auto& [row, text] : shortfalls) {
    SCOPED_TRACE(row);
    const QModelIndex cell = view_.index(row, kFalta);
    const bool above = std::string(text) != "0";
    EXPECT_EQ(Text(row, kFalta), text);
    EXPECT_EQ(cell.data(Qt::FontRole).value<QFont>().bold(), above);
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(),
              above ? QColor(Qt::red) : QColor(Qt::black));
  }
  // The other columns keep the grid's colouring.
  EXPECT_TRUE(view_.index(0, 9).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(view_.index(2, kEnviar).data(Qt::ForegroundRole).value<QColor>(),
            replenishment::ColourNumber(replenishment::rules::kNothingToSendColour));
}

// Sizes sort as the matrix orders them: letters by the garment order,
// numbers by value, other texts after them.
TEST(GridViewSizes, SortInTheGarmentOrder) {
  memtable::Table grid{"cds3", replenishment::GridFields()};
  grid.CreateDataSet();
  const char* sizes[] = {"GG", "100", "M", "P", "95", "G", "UN", "XG", "35/36"};
  for (const char* size : sizes) {
    grid.Append();
    grid.Set("CODIGO", std::string("C1"));
    grid.Set("TAMANHO", std::string(size));
    grid.Post();
  }
  GridView view(grid);
  view.SortBy(3, SortOrder::Ascending);
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < view.ShownCount(); ++i) {
    shown.push_back(
        std::get<std::string>(grid.ValueAt(view.GridRow(i), grid.FieldIndex("TAMANHO"))));
  }
  EXPECT_EQ(shown,
            (std::vector<std::string>{"P", "M", "G", "GG", "XG", "35/36", "95", "100", "UN"}));
  view.SortBy(3, SortOrder::Descending);
  EXPECT_EQ(std::get<std::string>(grid.ValueAt(view.GridRow(0), grid.FieldIndex("TAMANHO"))), "UN");
}

// The band's totals follow the person's changes; the need counts ENVIAR
// above 0 only.
TEST_F(GridViewTest, TotalsAndNeedFollowTheChanges) {
  replenishment::GridEdits edits;
  GridView view(grid_, nullptr, &edits);
  EXPECT_DOUBLE_EQ(view.WholeSendable(), 2 + 3 + 1.25);
  EXPECT_DOUBLE_EQ(view.WholeNeed(), 5 + 3 + 10 + 2.5 + 5);  // the -1 counts nothing
  edits.Set(3, 4);                                           // 0 computed, 4 typed
  edits.Exclude(1);                                          // 3 computed, left out
  EXPECT_DOUBLE_EQ(view.WholeSendable(), 2 + 4 + 1.25);
  view.SetFilter({"camisa"});
  EXPECT_DOUBLE_EQ(view.ShownSendable(), 2 + 4);
  EXPECT_DOUBLE_EQ(view.ShownNeed(), 5 + 10 + 5);
}

TEST(GridEditsCheck, TypedQuantitiesFromZeroToTheStock) {
  struct Case {
    const char* typed;
    double stock;
    std::optional<double> value;  // none: refused
  };
  const Case cases[] = {
      {"3", 5, 3},         {"2,5", 5, 2.5}, {" 5 ", 5, 5},  {"0", 5, 0},      {"0", -2, 0},
      {"5,001", 5, {}},    {"6", 5, {}},    {"1", -2, {}},  {"-1", 5, {}},    {"2.5", 5, {}},
      {"1.000", 5000, {}}, {"", 5, {}},     {"abc", 5, {}}, {"1,2,3", 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " of " + std::to_string(c.stock));
    const replenishment::EditCheck check = replenishment::CheckEditedSendable(c.typed, c.stock);
    EXPECT_EQ(check.value, c.value);
    EXPECT_EQ(check.refusal.empty(), c.value.has_value()) << check.refusal;
    if (!c.value) {
      EXPECT_NE(check.refusal.find("o estoque da loja"), std::string::npos) << check.refusal;
    }
  }
}

// The grid that goes on: cds3's rows with the quantities typed, without
// the rows left out, or only the rows asked for.
TEST_F(GridViewTest, TheEditedGridCarriesTheChanges) {
  replenishment::GridEdits edits;
  edits.Set(0, 1.5);
  edits.Exclude(2);
  memtable::Table out{"cds3", replenishment::GridFields()};
  replenishment::EditedGrid(grid_, edits, out);
  ASSERT_EQ(out.StoredRowCount(), grid_.StoredRowCount() - 1);
  EXPECT_EQ(out.ValueAt(0, out.FieldIndex("POSSIV")), memtable::Value{1.5});
  EXPECT_EQ(out.ValueAt(2, out.FieldIndex("CODIGO")), memtable::Value{std::string("A1")});
  const std::vector<std::size_t> rows = {5, 0};
  replenishment::EditedGrid(grid_, edits, out, &rows);
  ASSERT_EQ(out.StoredRowCount(), 2u);
  EXPECT_EQ(out.ValueAt(0, out.FieldIndex("CODIGO")), memtable::Value{std::string("C5")});
  EXPECT_EQ(out.ValueAt(1, out.FieldIndex("POSSIV")), memtable::Value{1.5});
}

}  // namespace
