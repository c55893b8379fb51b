// The documents behind the grid's sold, returned and shipped figures, read
// on the real branch and store databases with the run's filters.
#include "replenishment/drilldown/documents.h"

#include <gtest/gtest.h>

#include <sstream>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "directory/uquorin_param.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/tables.h"
#include "replenishment_fixtures.h"

namespace {

using replenishment::DocumentColumn;
using replenishment::ProcessChoices;
namespace fs = std::filesystem;

// Beyond the shared fixtures: more documents of P1 M Azul (3), so that
// each list has several, dated out of their numbers' order, next to the
// ones every filter leaves out.
std::vector<std::string> MoreStore() {
  // Dates are written month first, so '03/02/2024' is 2 March and note 106 must be listed before
  // note 100 of 5 March. Its two matching lines, 1.5 for "M" and 0.5 for "m", make a quantity of
  // 2; the lines of 9 and 100 are large enough to show at once if a filter let them in.
  return {
      // type 2 to the branch's second record, before note 100
      "insert into NOTA_PUBL values (106, 'NF', '03/02/2024', 'N', 2, 2)",
      "insert into ITENS_SAIDA_COR values (106, 'NF', 'P1', 'M', 3, 1.5)",
      "insert into ITENS_SAIDA_COR values (106, 'NF', 'P1', 'm', 3, 0.5)",  // any case counts
      "insert into ITENS_SAIDA_COR values (106, 'NF', 'P1', 'M', 5, 9)",    // another colour
      "insert into ITENS_SAIDA_COR values (106, 'NF', 'P1', 'G', 3, 9)",    // another size
      // type 2 to another customer
      "insert into NOTA_PUBL values (107, 'NF', '03/03/2024', 'N', 3, 2)",
      "insert into ITENS_SAIDA_COR values (107, 'NF', 'P1', 'M', 3, 100)",
  };
}

std::vector<std::string> MoreBranch() {
  // Among the sales, note 8 is later than note 9, so ordering by number would give another list
  // than ordering by date. The rows to be left out carry 50 or 100 against the 2, 1 and 0.5 that
  // count, so one slipping in cannot pass for a rounding difference.
  return {
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (9, 'NF', '03/20/2024', 'N')",
      "insert into ITENS_SAIDA_COR values (9, 'NF', 'P1', 'M', 3, 2)",
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (8, 'NFC', '03/25/2024', 'N')",
      "insert into ITENS_SAIDA_COR values (8, 'NFC', 'P1', 'M', 3, 1)",
      "insert into ITENS_SAIDA_COR values (8, 'NFC', 'P1', 'm', 3, 50)",  // another group
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (10, 'NF', '03/25/2024', 'S')",
      "insert into ITENS_SAIDA_COR values (10, 'NF', 'P1', 'M', 3, 100)",
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (11, 'NF', '04/01/2024', 'N')",
      "insert into ITENS_SAIDA_COR values (11, 'NF', 'P1', 'M', 3, 100)",
      "insert into DEVOLUCAO values (4, '03/05/2024', 'N')",
      "insert into ITENS_DEV_COR values (4, 'P1', 'M', 3, 0.5)",
      "insert into DEVOLUCAO values (5, '02/28/2024', 'N')",
      "insert into ITENS_DEV_COR values (5, 'P1', 'M', 3, 100)",
      // the size in both letter cases among the returns of C1 p, sold as "p":
      // two groups, of which the grid took one
      "insert into DEVOLUCAO values (6, '03/06/2024', 'N')",
      "insert into ITENS_DEV_COR values (6, 'C1', 'p', 3, 2)",
  };
}

class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both databases are function statics, made once per process and shared by the tests, while
    // the other members are new for each test. A test that wrote to them would change what later
    // ones read.
    static const testsupport::TestDatabase store = testsupport::CreateDatabase(
        "documents_store", fixtures::With(fixtures::StoreData(), MoreStore()));
    static const testsupport::TestDatabase branch = testsupport::CreateDatabase(
        "documents_branch", fixtures::With(fixtures::BranchData(), MoreBranch()));
    env::Settings settings = testsupport::RunSettings(store.connection);
    env::SetCurrentSettings(settings);
    // Built without arguments, so the store's connection can reach it only through the current
    // settings, which are set first.
    dados_ = std::make_unique<shell::TDados>();
    work_ = testsupport::FreshTestFolder();
    // The branch table has to exist before AddBranch puts its record there. cds3_ is not created
    // here: the tests read it only after Process.
    cds1_.CreateDataSet();
    fixtures::AddBranch(cds1_, 3, "Filial Centro", "127.0.0.1",
                        std::to_string(testsupport::FirebirdPort()), branch.path.string());
  }

  // Runs the real processing for March, leaving the grid's rows in cds3_, and returns the choices
  // together with the summary Processar filled in, which is what the documents are later read by.
  replenishment::RunOrigin Process(bool deduct, std::string sale_type = "") {
    const ProcessChoices c = fixtures::March(deduct, std::move(sale_type));
    replenishment::GridSummary summary;
    replenishment::ProcessContext context{cds1_, cds3_, *dados_, dialogs_, work_};
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(replenishment::Processar(c, context, summary),
              replenishment::ProcessOutcome::Computed);
    return {c, summary};
  }

  // The figure is the grid's own number for the cell. It matters where a size exists in both
  // letter cases, as in the returns of C1 "p", since the key alone does not tell which group the
  // grid took.
  replenishment::DocumentList Read(const replenishment::RunOrigin& origin, DocumentColumn column,
                                   replenishment::DocumentKey key,
                                   std::optional<double> figure = std::nullopt) {
    return replenishment::ReadDocuments(*dados_, dialogs_, origin, column, key, figure);
  }

  // "number kind date quantity" per document.
  static std::vector<std::string> Lines(const replenishment::DocumentList& list) {
    std::vector<std::string> lines;
    for (const auto& d : list.documents) {
      std::ostringstream line;
      // A document without a date shows "-". Quantities use the stream's default format, so 2.0
      // reads "2" and 0.5 reads "0.5" in the expected texts.
      line << d.number << ' ' << d.kind << ' ' << (d.date ? ui::FormatDate(*d.date) : "-") << ' '
           << d.quantity;
      lines.push_back(line.str());
    }
    return lines;
  }

  fs::path work_;
  memtable::Table cds1_{"cds1", directory::BranchListFields()};
  memtable::Table cds3_{"cds3", replenishment::GridFields()};
  // A pointer, because it can be built only once SetUp has made the settings current.
  std::unique_ptr<shell::TDados> dados_;
  ui::RecordingDialogs dialogs_;
};

TEST_F(Documents, EveryFigureOfTheGridIsTheSumOfItsDocuments) {
  for (const std::string sale_type : {"", "1", "2"}) {
    for (const bool deduct : {false, true}) {
      // The sale types are tried only with the deduction on, which leaves four runs: no deduction,
      // then the deduction with "", "1" and "2".
      if (!deduct && !sale_type.empty()) continue;
      SCOPED_TRACE("descontar " + std::to_string(deduct) + ", tipo '" + sale_type + "'");
      const auto origin = Process(deduct, sale_type);
      // Without this an empty grid would skip the loop below and the test would pass having
      // compared nothing.
      ASSERT_GT(cds3_.RecordCount(), 5u);
      for (cds3_.First(); !cds3_.Eof(); cds3_.Next()) {
        const replenishment::DocumentKey key{cds3_.AsString("CODIGO"), cds3_.AsString("TAMANHO"),
                                             cds3_.AsInteger("COR")};
        for (const DocumentColumn column :
             {DocumentColumn::Sales, DocumentColumn::Returns, DocumentColumn::Shipments}) {
          const char* field = replenishment::FieldOf(column);
          // Shipments stay null, not 0, when the run does not deduct them. A null in another
          // column, or in a deducting run, fails here.
          if (cds3_.IsNull(field)) {
            EXPECT_EQ(column, DocumentColumn::Shipments);
            EXPECT_FALSE(deduct);
            continue;
          }
          const auto list = Read(origin, column, key, cds3_.AsFloat(field));
          ASSERT_TRUE(list.read);
          double sum = 0;
          for (const auto& d : list.documents) sum += d.quantity;
          // Two separate checks: the documents add up to the list's total, and that total is the
          // grid's figure. The tolerance only absorbs floating-point error.
          EXPECT_NEAR(sum, list.total, 1e-9);
          EXPECT_NEAR(list.total, cds3_.AsFloat(field), 1e-9)
              << key.product << ' ' << key.size << ' ' << key.colour << ' ' << field;
          // Each read must leave the branch database closed again, whichever column was asked for.
          EXPECT_FALSE(dados_->IBDatabase1.Connected());
        }
      }
    }
  }
  EXPECT_TRUE(dialogs_.entries.empty()) << ::testing::PrintToString(dialogs_.Texts());
}

TEST_F(Documents, ListsOldestFirstLeavingOutWhatTheRunLeftOut) {
  const replenishment::DocumentKey p1{"P1", "M", 3};
  auto origin = Process(true);
  // Cancelled (10), after the period (11), another size's group (8, "m").
  EXPECT_EQ(
      Lines(Read(origin, DocumentColumn::Sales, p1)),
      (std::vector<std::string>{"1 NF 01/03/2024 10", "9 NF 20/03/2024 2", "8 NFC 25/03/2024 1"}));
  // Cancelled (2), no flag (3), before the period (5).
  EXPECT_EQ(Lines(Read(origin, DocumentColumn::Returns, p1)),
            (std::vector<std::string>{"4 Devolução 05/03/2024 0.5", "1 Devolução 10/03/2024 3"}));
  // Another customer (102, 107), cancelled (103), after the period (104),
  // a record with the CNPJ's digits only (105).
  EXPECT_EQ(Lines(Read(origin, DocumentColumn::Shipments, p1)),
            (std::vector<std::string>{"106 NF 02/03/2024 2", "100 NF 05/03/2024 4"}));
  // Only the run's sale type, even when the screen now shows another code.
  origin = Process(true, "2");
  origin.choices.sale_type_code = "2";
  // Note 100, listed by the run without a sale type, drops out and only note 106 remains.
  EXPECT_EQ(Lines(Read(origin, DocumentColumn::Shipments, p1)),
            (std::vector<std::string>{"106 NF 02/03/2024 2"}));
  // Another product under the same sale type, with a quantity below 1 to show that fractions are
  // kept.
  EXPECT_EQ(Lines(Read(origin, DocumentColumn::Shipments, {"P5", "U", 3})),
            (std::vector<std::string>{"101 NF 20/03/2024 0.25"}));
}

TEST_F(Documents, ABranchThatCannotBeOpenedShowsTheRunsMessage) {
  auto origin = Process(false);
  // The run above succeeded, so the failure can come only from this replaced address, which points
  // to a port nobody listens on. Changing the summary is enough because the read takes the
  // branch's connection from there.
  origin.summary.connection_text =
      "127.0.0.1/" + std::to_string(testsupport::UnusedPort()) + ":/nada.fdb";
  const auto list = Read(origin, DocumentColumn::Sales, {"P1", "M", 3});
  EXPECT_FALSE(list.read);
  // Fatal, because the next check indexes the first entry.
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message; the detail that follows is left open and is printed on failure.
  EXPECT_EQ(
      dialogs_.entries[0].text.rfind("Não foi possível conectar na base de dados.\r\n\r\n", 0), 0u)
      << dialogs_.entries[0].text;
  EXPECT_FALSE(dados_->IBDatabase1.Connected());
  // The store's shipments need no branch.
  EXPECT_TRUE(Read(origin, DocumentColumn::Shipments, {"P1", "M", 3}).read);
}

}  // namespace
