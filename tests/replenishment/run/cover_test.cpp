// The branch's own stock in a run: read from the branch's estoque_detalhado,
// shown per row beside the default numbers, and "Repor para N dias" built
// on it; against real databases on the private Firebird server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "db_fixtures.h"
#include "directory/uquorin_param.h"
#include "literal_run.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/branch_figures.h"
#include "replenishment/run/computation.h"
#include "replenishment/rules/tables.h"
#include "replenishment_fixtures.h"
#include "data_module/UDatabase.h"

namespace {

using replenishment::ProcessChoices;
using replenishment::ProcessOutcome;
using fixtures::BranchData;
using fixtures::Num;
using fixtures::StoreData;
using fixtures::With;


// The fixture's sales of March 2024 (31 days), net of returns: P1 M 7 in
// each colour, P2 G 0 (returns above sales), P3 U 6, P4 U 1, P5 U 1.75,
// C1 p 3. The branch's shelf: the first row of a key wins, a negative
// quantity is kept, fractions pass, and 'c1' is not 'C1'.
std::vector<std::string> StockedBranch() {
  return With(BranchData(), {
                                "insert into ESTOQUE_DETALHADO values ('P1', 'M', 3, 20)",
                                "insert into ESTOQUE_DETALHADO values ('P1', 'M', 3, 99)",
                                "insert into ESTOQUE_DETALHADO values ('P1', 'M', 5, -2)",
                                "insert into ESTOQUE_DETALHADO values ('P3', 'U', 3, 1.5)",
                                "insert into ESTOQUE_DETALHADO values ('P5', 'U', 3, 0.25)",
                                "insert into ESTOQUE_DETALHADO values ('c1', 'p', 3, 100)",
                                // the branch keeps no index of its own on it
                                "drop index IX_ESTOQUE_DETALHADO",
                            });
}

class Cover : public ::testing::Test {
 protected:
  void SetUp() override {
    static const testsupport::TestDatabase store =
        testsupport::CreateDatabase("cover_store", StoreData());
    env::SetCurrentSettings(testsupport::RunSettings(store.connection));
    dados_ = std::make_unique<shell::TDados>();
    cds1_.CreateDataSet();
  }

  void UseBranch(const std::vector<std::string>& data) {
    static int made = 0;
    branch_ = testsupport::CreateDatabase("cover_branch_" + std::to_string(++made), data);
    cds1_.Close();
    cds1_.CreateDataSet();
    fixtures::AddBranch(cds1_, 3, "Filial Centro", "127.0.0.1",
                        std::to_string(testsupport::FirebirdPort()), branch_.path.string());
  }

  static ProcessChoices March(bool deduct, std::optional<std::int32_t> cover = std::nullopt) {
    ProcessChoices c = fixtures::March(deduct);
    c.cover_days = cover;
    return c;
  }

  ProcessOutcome Run(const ProcessChoices& choices) {
    dialogs_.entries.clear();
    replenishment::ProcessContext context{cds1_, cds3_, *dados_, dialogs_, work_};
    return replenishment::Processar(choices, context, summary_);
  }

  // Per row "code size colour": "ENVIAR JA_ENVIADO POSSIV | stock speed cover".
  std::map<std::string, std::string> RowsWithFigures() {
    std::map<std::string, std::string> rows;
    EXPECT_EQ(summary_.branch.size(), cds3_.RecordCount());
    std::size_t i = 0;
    for (cds3_.First(); !cds3_.Eof() && i < summary_.branch.size(); cds3_.Next(), ++i) {
      const replenishment::BranchFigures& f = summary_.branch[i];
      rows[cds3_.AsString("CODIGO") + " " + cds3_.AsString("TAMANHO") + " " +
           std::to_string(cds3_.AsInteger("COR"))] =
          Num(cds3_, "ENVIAR") + " " + Num(cds3_, "JA_ENVIADO") + " " + Num(cds3_, "POSSIV") +
          " | " + replenishment::StockText(f) + " " + replenishment::SpeedText(f) + " " +
          replenishment::CoverText(f);
    }
    return rows;
  }

  std::vector<std::string> Grid() {
    std::vector<std::string> rows;
    for (cds3_.First(); !cds3_.Eof(); cds3_.Next()) {
      std::string row;
      for (const auto& def : replenishment::GridFields()) row += cds3_.AsString(def.name) + "|";
      rows.push_back(row);
    }
    return rows;
  }

  testsupport::TestDatabase branch_;
  std::filesystem::path work_ = testsupport::FreshTestFolder();
  memtable::Table cds1_{"cds1", directory::BranchListFields()};
  memtable::Table cds3_{"cds3", replenishment::GridFields()};
  std::unique_ptr<shell::TDados> dados_;
  ui::RecordingDialogs dialogs_;
  replenishment::GridSummary summary_;
};

TEST_F(Cover, DefaultModeKeepsItsGridAndShowsTheBranchFigures) {
  UseBranch(StockedBranch());
  for (const bool deduct : {false, true}) {
    SCOPED_TRACE(deduct);
    replenishment::GridSummary literal_summary;
    replenishment::ProcessContext context{cds1_, cds3_, *dados_, dialogs_, work_};
    ASSERT_EQ(literal::Processar(March(deduct), context, literal_summary), ProcessOutcome::Computed);
    const std::vector<std::string> expected = Grid();
    ASSERT_EQ(Run(March(deduct)), ProcessOutcome::Computed) << dialogs_.Texts().size();
    EXPECT_EQ(Grid(), expected);
    EXPECT_EQ(summary_.total, literal_summary.total);
    EXPECT_TRUE(dialogs_.entries.empty());
  }
  const auto rows = RowsWithFigures();
  EXPECT_EQ(rows.at("P1 M 3"), "3 4 2 | 20 0,23 88,6");  // first row of the key
  EXPECT_EQ(rows.at("P1 M 5"), "3 4 3 | -2 0,23 0,0");   // negative kept
  EXPECT_EQ(rows.at("P1 M 9"), "3 4 3 | 0 0,23 0,0");    // no row: 0
  EXPECT_EQ(rows.at("P2 G 3"), "-3 0 0 | 0 0,00 —");     // returns above sales
  EXPECT_EQ(rows.at("P3 U 3"), "6 0 0 | 1,5 0,19 7,8");
  EXPECT_EQ(rows.at("C1 p 3"), "3 0 3 | 0 0,10 0,0");    // letter case counts
  EXPECT_FALSE(summary_.branch_stock_missing);
  EXPECT_FALSE(dados_->IBDatabase1.Connected());
}

TEST_F(Cover, CoverModeSendsWhatCoversTheDaysLessTheShelf) {
  UseBranch(StockedBranch());
  // 31 days of cover over a 31-day period: the need is the net sold, whole,
  // less the shelf; POSSIV stays clamped by the store's stock.
  ASSERT_EQ(Run(March(false, 31)), ProcessOutcome::Computed)
      << ::testing::PrintToString(dialogs_.Texts());
  const auto rows = RowsWithFigures();
  EXPECT_EQ(rows, (std::map<std::string, std::string>{
                      {"C1 p 3", "3 - 3 | 0 0,10 0,0"},
                      {"P1 M 3", "0 - 0 | 20 0,23 88,6"},
                      {"P1 M 5", "9 - 5 | -2 0,23 0,0"},
                      {"P1 M 9", "7 - 3 | 0 0,23 0,0"},
                      {"P2 G 3", "0 - 0 | 0 0,00 —"},
                      {"P3 U 3", "4.5 - 0 | 1,5 0,19 7,8"},
                      {"P4 U 3", "1 - 0 | 0 0,03 0,0"},
                      {"P5 U 3", "1.75 - 1.75 | 0,25 0,06 4,4"},
                  }));
  EXPECT_EQ(summary_.total, 12.75);
  EXPECT_TRUE(dialogs_.entries.empty());
}

TEST_F(Cover, ABranchWithoutAStockTable) {
  UseBranch(With(BranchData(), {"drop table ESTOQUE_DETALHADO"}));
  // The default mode runs on, the branch's columns empty, and says why.
  ASSERT_EQ(Run(March(true)), ProcessOutcome::Computed);
  EXPECT_EQ(cds3_.RecordCount(), 8u);
  EXPECT_EQ(summary_.total, 12.5);
  EXPECT_TRUE(summary_.branch_stock_missing);
  EXPECT_EQ(RowsWithFigures().at("P1 M 3"), "3 4 2 |  0,23 ");
  EXPECT_EQ(dialogs_.Texts(),
            std::vector<std::string>{
                "A filial Filial Centro não tem a tabela de estoque (estoque_detalhado): as "
                "colunas Estoque Filial e Cobertura ficaram vazias."});
  // The cover mode cannot run without it, and says so naming the branch.
  ASSERT_EQ(Run(March(false, 30)), ProcessOutcome::NoBranchStock);
  EXPECT_EQ(cds3_.RecordCount(), 0u);
  EXPECT_TRUE(summary_.branch.empty());
  EXPECT_EQ(dialogs_.Texts(),
            std::vector<std::string>{
                "A filial Filial Centro não tem a tabela de estoque (estoque_detalhado): "
                "\"Repor para N dias\" precisa do estoque da filial. Desmarque a opção para "
                "calcular pelo que ela vendeu."});
  EXPECT_FALSE(dados_->IBDatabase1.Connected());
}

TEST_F(Cover, AFailedReadOfTheBranchStockEndsTheRunWithItsCause) {
  // A table the catalogue shows without the quantity column.
  UseBranch(With(BranchData(), {"drop table ESTOQUE_DETALHADO",
                                "create table ESTOQUE_DETALHADO (COD_PROD varchar(13), "
                                "TAMANHO varchar(5), COR integer)"}));
  for (const auto& choices : {March(false), March(false, 30)}) {
    try {
      Run(choices);
      ADD_FAILURE() << "the run went on";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("QUANT"), std::string::npos) << e.what();
    }
    EXPECT_EQ(cds3_.RecordCount(), 0u);
    EXPECT_TRUE(summary_.branch.empty());
    EXPECT_FALSE(dados_->IBDatabase1.Connected());
  }
}

}  // namespace
