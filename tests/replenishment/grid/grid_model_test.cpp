// The grid's Qt model on a table alone (no database, no screen): each cell's
// text and look by the colouring rule, and the model following the table as
// a run empties, fills and changes it.
#include "replenishment/grid/grid_model.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <optional>

#include "replenishment/rules/tables.h"

namespace {

using replenishment::ColourNumber;
using replenishment::GridModel;
namespace rules = replenishment::rules;

// Positions of the model's columns, by which the tests address cells; they must follow any change
// in the column order. Rows go into the table through Add, and the model takes them up either at
// once through ShowAppendedRows or when the event loop runs. The tests then read the cells by item
// role, as a view would.
constexpr int kCodigo = 0, kTamanho = 3, kOrcVenda = 4, kEnviar = 7, kEstoque = 8, kPossiv = 9;

class GridModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_.CreateDataSet();
    // Neither font is bold, so bold found in a cell comes from the model's rule.
    model_.SetFonts(QFont("DejaVu Sans", 9), QFont("DejaVu Sans", 9));
  }
  // A missing value leaves its field null instead of writing 0, which is how the tests get empty
  // cells. The fields not set here, such as ORC_VENDA, stay null too.
  void Add(std::optional<double> enviar, std::optional<double> estoque, double possiv = 1.5) {
    grid_.Append();
    grid_.Set("CODIGO", std::string("P1"));
    grid_.Set("TAMANHO", std::string("GG"));
    if (enviar) grid_.Set("ENVIAR", *enviar);
    if (estoque) grid_.Set("ESTOQUE", *estoque);
    grid_.Set("POSSIV", possiv);
    grid_.Post();
  }
  QVariant Data(int row, int column, int role) const {
    return model_.index(row, column).data(role);
  }

  memtable::Table grid_{"cds3", replenishment::GridFields()};
  // Holds on to grid_, so it is declared after it and destroyed before it.
  GridModel model_{grid_};
};

TEST_F(GridModelTest, EachCellDrawnByTheColouringRule) {
  struct Case {
    std::optional<double> enviar, estoque;
    bool bold;
    unsigned text;
    bool short_stock;
  };
  // Stock is short only when something is to be sent and the gap is large enough: 10 against
  // 9.9996 lacks 0.0004 and passes, 10 against 9.999 lacks 0.001 and is marked, and so is 0.0006
  // against empty stock. With -2 to send, a stock of -5 marks nothing.
  const Case cases[] = {
      {10.0, 9.9996, true, rules::kBlack, false},
      {10.0, 9.999, true, rules::kBlack, true},
      {10.0, -1.0, true, rules::kBlack, true},
      {0.0, 0.0, false, rules::kNothingToSendColour, false},
      {-2.0, -5.0, false, rules::kNothingToSendColour, false},
      {std::nullopt, -5.0, false, rules::kNothingToSendColour, false},  // empty is 0
      {0.0006, std::nullopt, true, rules::kBlack, true},
  };
  for (const Case& c : cases) Add(c.enviar, c.estoque);
  // Takes up the queued rows now, without running the event loop.
  model_.ShowAppendedRows();
  // Fatal, because the row number is used below to index the cases.
  ASSERT_EQ(model_.rowCount(), static_cast<int>(std::size(cases)));
  ASSERT_EQ(model_.columnCount(), 10);
  for (int i = 0; i < model_.rowCount(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(Data(i, kEnviar, Qt::FontRole).value<QFont>().bold(), c.bold);
    EXPECT_EQ(Data(i, kEnviar, Qt::ForegroundRole).value<QColor>(), ColourNumber(c.text));
    EXPECT_EQ(Data(i, kEnviar, GridModel::kBackgroundReplacedRole).toBool(), c.short_stock);
    if (c.short_stock) {
      EXPECT_EQ(Data(i, kEnviar, Qt::BackgroundRole).value<QColor>(),
                ColourNumber(rules::kShortStockColour));
    } else {
      // An invalid value means the model sets no background of its own.
      EXPECT_FALSE(Data(i, kEnviar, Qt::BackgroundRole).isValid());
    }
    // POSSIV always bold on its own colour; the others plain.
    EXPECT_TRUE(Data(i, kPossiv, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(Data(i, kPossiv, Qt::BackgroundRole).value<QColor>(),
              ColourNumber(rules::kPossibleColour));
    // The role reports only the short-stock replacement, so it stays false here although POSSIV
    // has a background colour too.
    EXPECT_FALSE(Data(i, kPossiv, GridModel::kBackgroundReplacedRole).toBool());
    for (const int plain : {kCodigo, kEstoque}) {
      EXPECT_FALSE(Data(i, plain, Qt::FontRole).value<QFont>().bold());
      EXPECT_EQ(Data(i, plain, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
      EXPECT_FALSE(Data(i, plain, Qt::BackgroundRole).isValid());
    }
  }
}

TEST_F(GridModelTest, TextsInTheGridsFormatAndAlignment) {
  Add(1234.5, std::nullopt, 0.125);
  model_.ShowAppendedRows();
  const auto text = [&](int column) { return Data(0, column, Qt::DisplayRole).toString(); };
  EXPECT_EQ(text(kCodigo), "P1");
  EXPECT_EQ(text(kTamanho), "GG");
  // Brazilian separators: a point for thousands, a comma for decimals.
  EXPECT_EQ(text(kEnviar), "1.234,5");
  EXPECT_EQ(text(kPossiv), "0,125");
  // An empty number shows no text, although the colouring rule counts it as 0.
  EXPECT_EQ(text(kEstoque), "");  // empty number
  EXPECT_EQ(text(kOrcVenda), "");
  const auto align = [&](int column) {
    return Data(0, column, Qt::TextAlignmentRole).value<Qt::Alignment>();
  };
  EXPECT_EQ(align(kCodigo), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(align(kEnviar), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(model_.headerData(kPossiv, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Saldo à Enviar");
  EXPECT_EQ(model_.headerData(kEstoque, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
            QColor(128, 0, 0));
  EXPECT_TRUE(model_.headerData(kEnviar, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
  // Just past the edges: ten columns end at 9, and the single row is 0.
  EXPECT_FALSE(model_.index(0, 10).isValid());
  EXPECT_FALSE(model_.index(1, 0).isValid());
}

TEST_F(GridModelTest, FollowsTheTableAsARunEmptiesFillsAndChangesIt) {
  int inserts = 0, resets = 0, changes = 0;
  // Connected after SetUp, so the table's first creation is not counted.
  QObject::connect(&model_, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  QObject::connect(&model_, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&model_, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     ++changes;
                     // Only the second row is edited below, so a signal naming another row is an
                     // error. It must reach the last column, because one changed value can alter
                     // the look of other cells.
                     EXPECT_EQ(from.row(), 1);
                     EXPECT_EQ(to.row(), 1);
                     EXPECT_EQ(to.column(), model_.columnCount() - 1);
                   });

  // Rows appended without returning to the event loop come in one step.
  for (int i = 0; i < 3; ++i) Add(5.0, 10.0);
  // The table already has three rows, but the model shows them only once events are processed,
  // with one insert signal for all three.
  EXPECT_EQ(model_.rowCount(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(model_.rowCount(), 3);
  EXPECT_EQ(inserts, 1);

  // A changed row is redrawn with its new look.
  grid_.First();
  grid_.Next();
  grid_.Edit();
  // 20 to send against a stock of 10 turns this row short, while the first row keeps 5 against 10
  // and stays plain.
  grid_.Set("ENVIAR", 20.0);
  grid_.Post();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(Data(1, kEnviar, GridModel::kBackgroundReplacedRole).toBool());
  EXPECT_FALSE(Data(0, kEnviar, GridModel::kBackgroundReplacedRole).toBool());

  // Emptied, closed, made anew: nothing shown, nothing left queued.
  grid_.Close();
  // Closing empties the model at once, without waiting for the event loop.
  EXPECT_EQ(model_.rowCount(), 0);
  grid_.CreateDataSet();
  QCoreApplication::processEvents();
  EXPECT_EQ(model_.rowCount(), 0);
  EXPECT_GE(resets, 2);
  // Still the one insert from before: processing events after the table was made anew brought no
  // late rows.
  EXPECT_EQ(inserts, 1);
}

}  // namespace
