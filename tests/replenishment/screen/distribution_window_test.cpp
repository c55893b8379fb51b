// The window "Várias filiais…" driven offscreen on the real databases: the
// two branches of the directory computed at once, the stock split with a
// minimum, sort and search of the keys, the summary, the hand-off folders,
// refused input, a run on slow branches cancelled, and a stalled branch named.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db_fixtures.h"
#include "host/import/quotation_import.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/UDistribuicao.h"
#include "relay.h"
#include "replenishment_fixtures.h"
#include "replenishment/screen/distribution_keys.h"
#include "screen_fixture.h"
#include "workbook_reader.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using replenishment::DistributionKeysModel;
using replenishment::TDistribuicao;

class DistributionWindow : public ScreenTest {
 protected:
  TDistribuicao& Open() {
    auto& s = Show();
    s.dt1->setDate(QDate(2024, 3, 1));
    s.dt2->setDate(QDate(2024, 3, 31));
    QTest::mouseClick(s.BitBtn5, Qt::LeftButton);
    auto* window = s.findChild<TDistribuicao*>();
    EXPECT_NE(window, nullptr);
    return *window;
  }
  void Process(TDistribuicao& w) {
    dialogs_.entries.clear();
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.RunGoing(), 60000);
    QCoreApplication::processEvents();
  }
  // The keys shown, "code size colour: need/given of each branch | short".
  static std::vector<std::string> Shown(DistributionKeysModel& keys) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < keys.ShownCount(); ++i) {
      const auto& k = keys.Shown(i);
      std::string row = k.code + " " + k.size + " " + k.colour + ":";
      for (std::size_t b = 0; b < k.need.size(); ++b) {
        row += " " + std::to_string(static_cast<int>(k.need[b])) + "/" +
               std::to_string(static_cast<int>(k.given[b]));
      }
      rows.push_back(row + " | " + std::to_string(static_cast<int>(k.shortfall)));
    }
    return rows;
  }
};

TEST_F(DistributionWindow, SplitsTheBranchesShowsTheKeysAndHandsOffAFolderPerBranch) {
  TDistribuicao& w = Open();
  ASSERT_EQ(w.CheckListBox1->count(), 2);
  EXPECT_EQ(w.CheckListBox1->item(0)->text(), "03 - Filial Centro");
  EXPECT_EQ(w.CheckListBox1->item(1)->checkState(), Qt::Checked);

  // Refused input: nothing runs.
  const std::pair<const char*, const char*> refused[] = {
      {"-1", "Reserva inválida"}, {"101%", "Reserva inválida"}, {"muito", "Reserva inválida"}};
  for (const auto& [reserve, message] : refused) {
    w.Edit1->setText(QString::fromUtf8(reserve));
    Process(w);
    ASSERT_EQ(dialogs_.entries.size(), 1u) << reserve;
    EXPECT_EQ(dialogs_.entries[0].text.rfind(message, 0), 0u) << dialogs_.entries[0].text;
    EXPECT_TRUE(w.Branches().empty());
  }
  w.Edit1->clear();
  w.Edit2->setText("1,5");
  Process(w);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].text.rfind("Mínimo inválido", 0), 0u);

  // P1 M Vermelho, 7 each against 5: one each first, then 1 and 1 by
  // share, the unit left to the lower number.
  w.Edit2->setText("1");
  Process(w);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts().front();
  ASSERT_EQ(w.Branches().size(), 2u);
  auto& keys = w.Keys();
  const auto all = Shown(keys);
  EXPECT_NE(std::find(all.begin(), all.end(), "P1 M Vermelho: 7/3 7/2 | 9"), all.end())
      << ::testing::PrintToString(all);
  EXPECT_EQ(w.DBGrid1->model()->headerData(5, Qt::Horizontal).toString(), "03 Nec.");
  EXPECT_EQ(w.DBGrid1->model()->headerData(8, Qt::Horizontal).toString(), "07 Recebe");

  // The summary: each branch, then the total.
  ASSERT_EQ(w.StringGrid1->rowCount(), 3);
  EXPECT_EQ(w.StringGrid1->item(0, 0)->text(), "03");
  EXPECT_EQ(w.StringGrid1->item(2, 1)->text(), "Total");
  const double given = w.Branches()[0].given + w.Branches()[1].given;
  EXPECT_EQ(w.StringGrid1->item(2, 3)->text().toStdString(),
            ui::FormatFloat(replenishment::kQuantityPicture, given));

  // Search as one types, accents and case apart; a title sorts up, down,
  // then back.
  QTest::keyClicks(w.Edit3, "VERM");
  ASSERT_GT(keys.ShownCount(), 0u);
  for (std::size_t i = 0; i < keys.ShownCount(); ++i) EXPECT_EQ(keys.Shown(i).colour, "Vermelho");
  w.Edit3->clear();
  w.DBGrid1->horizontalHeader()->sectionClicked(keys.columnCount() - 1);
  EXPECT_EQ(keys.Order(), replenishment::SortOrder::Ascending);
  for (std::size_t i = 1; i < keys.ShownCount(); ++i) {
    EXPECT_LE(keys.Shown(i - 1).shortfall, keys.Shown(i).shortfall);
  }
  w.DBGrid1->horizontalHeader()->sectionClicked(keys.columnCount() - 1);
  EXPECT_GE(keys.Shown(0).shortfall, keys.Shown(keys.ShownCount() - 1).shortfall);
  w.DBGrid1->horizontalHeader()->sectionClicked(keys.columnCount() - 1);
  EXPECT_EQ(Shown(keys), all);

  w.resize(1000, 600);
  w.grab().save(QString::fromStdString((dir_ / "distribuicao.png").string()));

  // A folder per branch, with what it was given.
  w.Edit4->setText(QString::fromStdString((dir_ / "filiais").string()));
  dialogs_.entries.clear();
  QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 2u);  // the question, then the report
  EXPECT_EQ(dialogs_.entries[1].text.rfind("Orçamentos gravados em ", 0), 0u);
  for (std::size_t b = 0; b < 2; ++b) {
    const auto& branch = w.Branches()[b];
    const auto q = hostimport::ReadQuotation(dir_ / "filiais" / (b == 0 ? "03" : "07"));
    ASSERT_TRUE(q.Usable());
    double total = 0;
    for (const auto& item : q.items) total += item.quant;
    EXPECT_DOUBLE_EQ(total, branch.given);
  }

  // One workbook: the summary first, then a sheet per branch.
  env::Settings settings = env::CurrentSettings();
  settings.Set("spreadsheet", "folder", (dir_ / "planilhas").string());
  settings.Set("spreadsheet", "viewer", "none");
  env::SetCurrentSettings(settings);
  dialogs_.entries.clear();
  QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  const std::string said = dialogs_.entries[0].text;
  ASSERT_EQ(said.rfind("A planilha foi gravada em \"", 0), 0u) << said;
  const fs::path file = said.substr(27, said.size() - 29);
  ASSERT_TRUE(fs::exists(file)) << file;
  const testsupport::ReadWorkbook summary = testsupport::ReadBack(file, dir_);
  ASSERT_TRUE(summary.error.empty()) << summary.error;
  EXPECT_EQ(summary["A1"].value, "Reposição de Estoque - Várias filiais");
  EXPECT_EQ(summary["A5"].value, "03");
  EXPECT_EQ(summary["B7"].value, "Total");
  EXPECT_EQ(std::stod(summary["D7"].value), given);
  const std::string names = (dir_ / "names.txt").string();
  const std::string command =
      "/usr/bin/python3 -c \"import openpyxl, sys; "
      "print(openpyxl.load_workbook(sys.argv[1]).sheetnames)\" '" +
      file.string() + "' > '" + names + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Slurp(names), "['Resumo', 'Filial 03', 'Filial 07']\n");
}

// Cancelar (or Esc) while the branches' server answers slowly or not at
// all: the run ends within 2 s, the window is as before it and usable, and
// nothing was handed off or written.
TEST_F(DistributionWindow, CancelarEndsARunOnSlowBranchesWithinTwoSeconds) {
  TDistribuicao& w = Open();
  const fs::path folders = w.Edit4->text().toStdString();
  struct Case {
    const char* what;
    bool stall;  // else each way delayed
    bool escape;
  };
  const Case cases[] = {{"a server that stalls, Cancelar", true, false},
                        {"a slow server, Esc", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_relay::Options slow;
    if (!c.stall) slow.delay = std::chrono::milliseconds(150);
    test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort(), slow);
    if (c.stall) relay.StallNow();
    std::ofstream(dir_ / "reposicao_ip_local.cfg") << "127.0.0.1/" << relay.Port() << "\r\n";
    dialogs_.entries.clear();
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(w.RunGoing());
    EXPECT_EQ(w.BitBtn1->text().toStdString(), "Cancelar");
    EXPECT_FALSE(w.CheckListBox1->isEnabled());
    EXPECT_FALSE(w.BitBtn3->isEnabled());
    QTest::qWait(400);  // the branches connecting, or reading
    ASSERT_TRUE(w.RunGoing());
    ASSERT_GT(relay.Count().connections, 0u);
    QElapsedTimer clock;
    clock.start();
    if (c.escape) {
      QTest::keyClick(&w, Qt::Key_Escape);
    } else {
      QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.RunGoing(); }, 10000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Processamento cancelado."});
    EXPECT_EQ(w.BitBtn1->text().toStdString(), "Processar");
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.BitBtn1, w.BitBtn3, w.CheckListBox1, w.ComboBox1, w.Edit1, w.Edit2, w.Edit4}) {
      EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
    }
    EXPECT_FALSE(w.BitBtn2->isEnabled());
    EXPECT_FALSE(w.BitBtn4->isEnabled());
    EXPECT_TRUE(w.Branches().empty());
    EXPECT_EQ(w.Keys().ShownCount(), 0u);
    EXPECT_EQ(w.StringGrid1->rowCount(), 0);
    EXPECT_EQ(w.pb1->value(), 0);
    EXPECT_TRUE(w.Label1->text().isEmpty());
    EXPECT_FALSE(fs::exists(folders));
    EXPECT_TRUE(fs::is_empty(dir_ / "windows" / "temp"));
  }
  // The next run, on servers that answer, is a whole one.
  fs::remove(dir_ / "reposicao_ip_local.cfg");
  Process(w);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts().front();
  ASSERT_EQ(w.Branches().size(), 2u);
  EXPECT_TRUE(w.Branches()[0].computed && w.Branches()[1].computed);
  EXPECT_TRUE(w.BitBtn2->isEnabled());
}

// A branch whose link stops answering is named with its address once it has
// waited a second, and Cancelar still ends the run within 2 s.
TEST_F(DistributionWindow, AStalledBranchIsNamedWithItsAddressAndCancelarEndsTheRun) {
  TDistribuicao& w = Open();
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
  const std::string address = "127.0.0.1/" + std::to_string(relay.Port());
  std::ofstream(dir_ / "reposicao_ip_local.cfg") << address << "\r\n";
  relay.StallNow();
  dialogs_.entries.clear();
  QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(w.RunGoing());
  // "Aguardando a filial 03 – 127.0.0.1/port…" in place of the count, whole
  // in the tooltip; on the label cut in the middle if it is too narrow.
  const auto named = [&] {
    const std::string tip = w.Label1->toolTip().toStdString();
    const std::string first = "Aguardando a filial ";
    const std::string last = " – " + address + "…";
    return tip.size() == first.size() + 2 + last.size() && tip.rfind(first, 0) == 0 &&
           tip.compare(first.size() + 2, std::string::npos, last) == 0;
  };
  ASSERT_TRUE(QTest::qWaitFor(named, 10000)) << w.Label1->toolTip().toStdString();
  const QString shown = w.Label1->text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Aguardando a"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
  EXPECT_LE(w.Label1->fontMetrics().horizontalAdvance(shown), w.Label1->width());
  EXPECT_TRUE(w.Label1->isVisible());
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.RunGoing(); }, 10000));
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Processamento cancelado."});
  EXPECT_TRUE(w.Label1->text().isEmpty());
  relay.Resume();
  fs::remove(dir_ / "reposicao_ip_local.cfg");
}

// The cover criterion needs each branch's own stock: a branch without its
// stock table is named and nothing is shown; without it the split runs.
TEST_F(DistributionWindow, CoverRefusesABranchWithoutItsStockTable) {
  static const std::string dsn = [] {
    const auto stocked = testsupport::CreateDatabase(
        "distribution_cover_branch",
        fixtures::With(fixtures::BranchData(),
                       {"insert into ESTOQUE_DETALHADO values ('P1', 'M', 3, 5)"}));
    const auto bare = testsupport::CreateDatabase(
        "distribution_bare_branch",
        fixtures::With(fixtures::BranchData(), {"drop table ESTOQUE_DETALHADO"}));
    const std::string port = std::to_string(testsupport::FirebirdPort());
    return testsupport::CreateBranchDirectory(
               "DistributionCoverDir",
               {{4217, 3, "127.0.0.1", port, stocked.path.string(), "Filial Centro"},
                {4217, 7, "127.0.0.1", port, bare.path.string(), "Filial Praia"}})
        .dsn;
  }();
  UseSettings(Shared().store_connection, dsn);
  TDistribuicao& w = Open();
  w.ComboBox1->setCurrentIndex(2);
  ASSERT_EQ(w.ComboBox1->currentText().toStdString(), "Cobertura (dias de venda iguais)");
  Process(w);
  EXPECT_EQ(dialogs_.Texts(),
            std::vector<std::string>{
                "A filial 07 (Filial Praia) não tem a tabela de estoque (estoque_detalhado), e o "
                "critério cobertura precisa do estoque de cada filial: tire-a da distribuição "
                "ou use outro critério."});
  EXPECT_TRUE(w.Branches().empty());
  EXPECT_EQ(w.Keys().ShownCount(), 0u);
  EXPECT_FALSE(w.BitBtn2->isEnabled());
  EXPECT_FALSE(w.BitBtn4->isEnabled());

  w.CheckListBox1->item(1)->setCheckState(Qt::Unchecked);
  Process(w);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts().front();
  ASSERT_EQ(w.Branches().size(), 1u);
  EXPECT_TRUE(w.Branches()[0].computed);
  EXPECT_GT(w.Keys().ShownCount(), 0u);
  EXPECT_TRUE(w.BitBtn2->isEnabled());
}

// The keys' colours in the one Brazilian collation of every list (the
// grid's, the matrix's), not by bytes: "Âmbar" before "Azul", "écru" before
// "vermelho"; and found without their accents.
TEST(DistributionKeys, TextsSortInTheBrazilianCollation) {
  std::vector<replenishment::DistributedBranch> branches(1);
  auto& b = branches[0];
  b.number = 3;
  b.computed = true;
  b.grid = std::make_unique<memtable::Table>("cds3", replenishment::GridFields());
  b.grid->CreateDataSet();
  const char* const colours[] = {"vermelho", "Âmbar", "Azul", "écru", "ameixa"};
  for (int i = 0; i < 5; ++i) {
    b.grid->Append();
    b.grid->Set("CODIGO", std::string("P1"));
    b.grid->Set("TAMANHO", std::string("M"));
    b.grid->Set("COR", i);
    b.grid->Set("NOME_COR", std::string(colours[i]));
    b.grid->Set("ENVIAR", 1.0);
    b.grid->Post();
  }
  b.allocated.assign(5, 0);
  DistributionKeysModel keys;
  keys.Fill(branches);
  keys.ClickTitle(2);
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < keys.ShownCount(); ++i) shown.push_back(keys.Shown(i).colour);
  EXPECT_EQ(shown, (std::vector<std::string>{"Âmbar", "ameixa", "Azul", "écru", "vermelho"}));
  keys.SetSearch("AMBAR");
  ASSERT_EQ(keys.ShownCount(), 1u);
  EXPECT_EQ(keys.Shown(0).colour, "Âmbar");
}

}  // namespace
}  // namespace screentest
