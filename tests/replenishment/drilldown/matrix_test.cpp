// A product's sizes in the store's order and its size × colour matrix built
// from grid rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/memtable/memtable.h"
#include "replenishment/drilldown/product_matrix.h"
#include "replenishment/rules/size_order.h"
#include "replenishment/rules/tables.h"

namespace {

using replenishment::SortSizes;

TEST(SizeOrder, RealSizeSetsComeInTheOrderAStoreReadsThem) {
  const std::vector<std::vector<std::string>> sets = {
      // clothing letters, the brief's order and their neighbours
      {"PPP", "PP", "P", "M", "G", "GG", "XG", "XGG", "EG", "EGG", "G1", "G2"},
      // shoes
      {"33", "34", "35", "36", "37", "38", "39", "40", "41", "42", "43", "44"},
      // children's numbers: numerically, not as text
      {"2", "4", "6", "8", "10", "12", "14", "16"},
      // half sizes and ranges beside whole ones
      {"34", "34,5", "35", "35/36", "36", "37-38"},
      // one size only
      {"U"},
      // letters, then numbers, then anything else in text order
      {"P", "M", "G", "38", "40", "U", "UNICO"},
      // international letters beside the Brazilian ones; letter case and
      // blanks do not move a size
      {"PP", "XS", "p", "S", "m", " G ", "L", "GG", "XL"},
      // other sizes as every list reads them, accents and case apart
      {"38", "Especial", "infantil", "Único", "Unissex"},
  };
  std::mt19937 random(20);
  for (const auto& expected : sets) {
    for (int round = 0; round < 5; ++round) {
      std::vector<std::string> sizes = expected;
      std::shuffle(sizes.begin(), sizes.end(), random);
      SortSizes(sizes);
      EXPECT_EQ(sizes, expected);
    }
  }
}

struct Row {
  std::string code, size;
  std::int32_t colour;
  std::string colour_name;
  double enviar, estoque, possiv;
};

void Fill(memtable::Table& cds3, const std::vector<Row>& rows) {
  cds3.CreateDataSet();
  for (const Row& r : rows) {
    cds3.Append();
    cds3.Set("CODIGO", r.code);
    cds3.Set("NOME", "Camisa " + r.code);
    cds3.Set("TAMANHO", r.size);
    cds3.Set("COR", r.colour);
    cds3.Set("COD_COR", r.colour_name.substr(0, 2));
    cds3.Set("NOME_COR", r.colour_name);
    cds3.Set("ENVIAR", r.enviar);
    cds3.Set("ESTOQUE", r.estoque);
    cds3.Set("POSSIV", r.possiv);
    cds3.Post();
  }
}

TEST(ProductMatrix, CellsColoursAndTotalsOfOneProductsRows) {
  memtable::Table cds3("cds3", replenishment::GridFields());
  Fill(cds3, {
                 {"P1", "G", 5, "Vermelho", 3, 1, 1},
                 {"P2", "M", 5, "Vermelho", 100, 100, 100},  // another product
                 {"P1", "P", 9, "Preto", -2, 4, 0},
                 {"P1", "M", 3, "azul", 1.5, 10, 1.5},
                 {"p1", "M", 3, "azul", 100, 100, 100},  // another code
                 {"P1", "G", 3, "azul", 2, 2, 2},
                 {"P1", "M", 5, "Vermelho", 4, 5, 4},
                 {"P1", "M", 5, "Vermelho", 1, 5, 1},  // same key: adds up
             });
  const auto m = replenishment::BuildProductMatrix(cds3, "P1");
  EXPECT_EQ(m.name, "Camisa P1");
  EXPECT_EQ(m.sizes, (std::vector<std::string>{"P", "M", "G"}));
  std::vector<std::string> colours;
  for (const auto& c : m.colours) colours.push_back(c.name + "/" + std::to_string(c.number));
  EXPECT_EQ(colours, (std::vector<std::string>{"azul/3", "Preto/9", "Vermelho/5"}));

  // [colour][size] as "enviar/possiv/estoque", "-" without a grid row
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : m.cells) {
    std::vector<std::string> texts;
    for (const auto& c : row) {
      texts.push_back(!c.present ? "-"
                                 : std::to_string(c.enviar).substr(0, 4) + "/" +
                                       std::to_string(c.possiv).substr(0, 3) + "/" +
                                       std::to_string(static_cast<int>(c.estoque)));
    }
    cells.push_back(texts);
  }
  EXPECT_EQ(cells, (std::vector<std::vector<std::string>>{
                       {"-", "1.50/1.5/10", "2.00/2.0/2"},
                       {"-2.0/0.0/4", "-", "-"},
                       {"-", "5.00/5.0/5", "3.00/1.0/1"},
                   }));
  ASSERT_EQ(m.colour_totals.size(), 3u);
  EXPECT_DOUBLE_EQ(m.colour_totals[0].enviar, 3.5);
  EXPECT_DOUBLE_EQ(m.colour_totals[0].possiv, 3.5);
  // A negative need sends nothing and takes nothing off another's: the
  // totals count ENVIAR above 0 only, as Falta does, so no total shows
  // less to send than can be sent.
  EXPECT_DOUBLE_EQ(m.colour_totals[1].enviar, 0);
  EXPECT_DOUBLE_EQ(m.colour_totals[2].possiv, 6);
  ASSERT_EQ(m.size_totals.size(), 3u);
  EXPECT_DOUBLE_EQ(m.size_totals[0].enviar, 0);
  EXPECT_DOUBLE_EQ(m.size_totals[1].enviar, 6.5);
  EXPECT_DOUBLE_EQ(m.size_totals[2].possiv, 3);
  EXPECT_DOUBLE_EQ(m.total.enviar, 11.5);
  EXPECT_DOUBLE_EQ(m.total.possiv, 9.5);
  EXPECT_GE(m.total.enviar, m.total.possiv);

  EXPECT_TRUE(replenishment::BuildProductMatrix(cds3, "P9").empty());
}

// The colours in the Brazilian order of the grid's sort, not by upper-cased
// bytes (which put "Âmbar" after "vermelho").
TEST(ProductMatrix, ColoursInTheOrderOfEveryList) {
  memtable::Table cds3("cds3", replenishment::GridFields());
  Fill(cds3, {
                 {"P1", "M", 1, "vermelho", 1, 1, 1},
                 {"P1", "M", 2, "Âmbar", 1, 1, 1},
                 {"P1", "M", 3, "Azul", 1, 1, 1},
                 {"P1", "M", 4, "ameixa", 1, 1, 1},
                 {"P1", "M", 5, "Écru", 1, 1, 1},
             });
  std::vector<std::string> names;
  for (const auto& c : replenishment::BuildProductMatrix(cds3, "P1").colours) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Âmbar", "ameixa", "Azul", "Écru", "vermelho"}));
}

}  // namespace
