// The screen with the journal of hand-offs: "Gerar Orçamento" records the
// proposal, "Descontar orçamentos pendentes" and the "Em orçamento" column,
// the "Histórico" window, and a journal that cannot be written.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "db_fixtures.h"
#include "platform/env/settings.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/screen/history_window.h"
#include "replenishment/journal/journal.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using replenishment::GridViewModel;
using replenishment::HistoryWindow;

journal::Place Journal() { return journal::PlaceOf(env::CurrentSettings()); }

// The shown cells of a grid row of a product, colour name and size:
// ENVIAR, "Saldo à Enviar" and "Em orçamento".
std::string Cells(replenishment::TSimulaVenda& s, const std::string& row_key) {
  const QAbstractItemModel* m = s.DBGrid1->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    const auto text = [&](int c) { return m->index(r, c).data().toString().toStdString(); };
    if (text(0) + " " + text(2) + " " + text(3) != row_key) continue;
    return text(7) + " " + text(9) + " " + text(GridViewModel::PendingColumn());
  }
  return "(sem linha)";
}

HistoryWindow* OpenHistory(replenishment::TSimulaVenda& s) {
  QTest::mouseClick(s.BitBtn6, Qt::LeftButton);
  const QList<HistoryWindow*> open = s.findChildren<HistoryWindow*>();
  return open.isEmpty() ? nullptr : open.back();
}

TEST_F(ScreenTest, AHandOffIsRecordedAndTheNextRunDeductsWhatIsPending) {
  auto& s = Show();
  ProcessMarch();
  // No proposal yet: no "Em orçamento".
  EXPECT_TRUE(s.DBGrid1->isColumnHidden(GridViewModel::PendingColumn()));
  dialogs_.answer = ui::Answer::Yes;
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  ASSERT_FALSE(s.isVisible());
  // The question and what was handed off; nothing about the journal.
  ASSERT_EQ(dialogs_.entries.size(), 2u) << dialogs_.Texts().back();

  std::optional<journal::Journal> j = journal::Journal::ForReading(Journal());
  ASSERT_TRUE(j);
  const std::vector<journal::Proposal> listed = j->List(3, {});
  ASSERT_EQ(listed.size(), 1u);
  const journal::Proposal p = *j->Load(listed[0].number);
  EXPECT_EQ(p.origin, "tela");
  EXPECT_EQ(p.branch_name, "Filial Centro");
  EXPECT_EQ(p.items.size(), 5u);  // the rows with something to send
  EXPECT_EQ(p.sale_type, "2");
  EXPECT_EQ(p.sha256[1].size(), 64u);

  // Ticked, what was handed off comes off ENVIAR before the stock applies.
  auto& again = Show();
  QTest::mouseClick(again.CheckBox6, Qt::LeftButton);
  ProcessMarch();
  EXPECT_FALSE(again.DBGrid1->isColumnHidden(GridViewModel::PendingColumn()));
  EXPECT_EQ(again.DBGrid1->model()
                ->headerData(GridViewModel::PendingColumn(), Qt::Horizontal)
                .toString()
                .toStdString(),
            "Em orçamento");
  EXPECT_EQ(Cells(again, "C1 Azul p"), "0 0 3");
  EXPECT_EQ(Cells(again, "P1 Azul M"), "5 2 2");
  EXPECT_EQ(Cells(again, "P4 Azul U"), "1 0 0");
  SaveShot("pending_column");
  // A change of choice empties the grid and hides the column with it.
  QTest::mouseClick(again.CheckBox6, Qt::LeftButton);
  EXPECT_TRUE(again.DBGrid1->isColumnHidden(GridViewModel::PendingColumn()));
}

TEST_F(ScreenTest, HistoricoListsTheBranchsProposalsAndCancelsOne) {
  for (int k = 0; k < 2; ++k) {
    auto& s = Show();
    ProcessMarch(k == 1);
    dialogs_.answer = ui::Answer::Yes;
    QTest::mouseClick(s.Button1, Qt::LeftButton);
    ASSERT_FALSE(s.isVisible());
  }
  auto& s = Show();
  ProcessMarch();
  HistoryWindow* w = OpenHistory(s);
  ASSERT_NE(w, nullptr) << (dialogs_.entries.empty() ? "" : dialogs_.Texts().back());
  ASSERT_EQ(w->Proposals()->rowCount(), 2);
  EXPECT_EQ(w->Proposals()->item(0, 0)->text().toStdString(), "2");  // newest first
  EXPECT_EQ(w->Proposals()->item(0, 7)->text().toStdString(), "aberta");
  EXPECT_EQ(w->Items()->rowCount(), 5);
  w->Proposals()->setCurrentCell(1, 0);
  ASSERT_EQ(w->Items()->rowCount(), 5);
  std::vector<std::string> codes;
  for (int r = 0; r < 5; ++r) codes.push_back(w->Items()->item(r, 0)->text().toStdString());
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"C1", "P1", "P1", "P1", "P5"}));
  w->grab().save(QString::fromStdString((dir_ / "history.png").string()));

  // Asked first; No leaves it open.
  dialogs_.entries.clear();
  dialogs_.answer = ui::Answer::No;
  QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].text,
            "Cancelar o orçamento 1? O que ele entregou volta a ser necessidade.");
  EXPECT_EQ(w->Proposals()->item(1, 7)->text().toStdString(), "aberta");
  dialogs_.answer = ui::Answer::Yes;
  QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(w->Proposals()->item(1, 7)->text().toStdString(), "cancelada");
  EXPECT_FALSE(w->CancelButton()->isEnabled());
  const journal::Proposal cancelled = *journal::Journal::ForReading(Journal())->Load(1);
  ASSERT_TRUE(cancelled.cancelled_at);
  EXPECT_FALSE(cancelled.cancelled_by.empty());
  // Another branch's window shows none of them.
  w->close();
  s.cds2.Set("empresa", 7);
  s.ShowChoices();
  w = OpenHistory(s);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Proposals()->rowCount(), 0);
}

TEST_F(ScreenTest, AJournalThatCannotBeWrittenStillHandsOffAndSaysSo) {
  const fs::path damaged = dir_ / "danificado.sqlite";
  std::ofstream(damaged, std::ios::binary) << std::string(5000, 'x');
  env::Settings settings = env::CurrentSettings();
  settings.Set("journal", "file", damaged.string());
  env::SetCurrentSettings(settings);

  auto& s = Show();
  ProcessMarch();
  // Read to show what is pending, the journal is told once and the run stands.
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_NE(dialogs_.entries[0].text.find("a coluna \"Em orçamento\" não foi preenchida"),
            std::string::npos);
  EXPECT_GT(s.cds3.RecordCount(), 0u);
  dialogs_.entries.clear();
  dialogs_.answer = ui::Answer::Yes;
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  EXPECT_FALSE(s.isVisible());
  EXPECT_TRUE(fs::exists(dir_ / "windows" / "temp" / "cnpj.xml"));
  ASSERT_EQ(dialogs_.entries.size(), 3u);  // the question, this, what was handed off
  EXPECT_EQ(dialogs_.entries[1].caption, "ATENÇÃO");
  EXPECT_EQ(dialogs_.entries[1].text.rfind(
                "O orçamento foi gerado, mas não foi registrado no histórico de orçamentos", 0),
            0u);
  EXPECT_NE(dialogs_.entries[1].text.find(damaged.string()), std::string::npos);
  EXPECT_EQ(Slurp(damaged), std::string(5000, 'x'));

  // With the option ticked the run cannot deduct what it cannot read: it stops.
  auto& again = Show();
  dialogs_.entries.clear();
  QTest::mouseClick(again.CheckBox6, Qt::LeftButton);
  ProcessMarch();
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_NE(dialogs_.entries[0].text.find("Descontar orçamentos pendentes"), std::string::npos);
  EXPECT_EQ(again.cds3.RecordCount(), 0u);
}

}  // namespace
}  // namespace screentest
