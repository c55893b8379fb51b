// The screen's commands that hand the grid on: "Gerar Orçamento" and the two
// reports, as a user runs them on the offscreen platform.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "host/import/quotation_import.h"
#include "platform/spreadsheet/recording.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using Kind = ui::RecordingDialogs::Entry::Kind;

fs::path Temp(const fs::path& dir) { return dir / "windows" / "temp"; }

TEST_F(ScreenTest, GerarOrcamentoBeforeARunAsksForOneAndStaysOpen) {
  auto& s = Show();
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Texts(), std::vector<std::string>{"Processe os dados primeiro."});
  EXPECT_TRUE(s.isVisible());
  EXPECT_TRUE(s.Button1->isEnabled());
}

TEST_F(ScreenTest, GerarOrcamentoWritesWhatTheHostImportsAndClosesTheScreen) {
  auto& s = Show();
  ProcessMarch(true);
  ASSERT_GT(s.cds3.RecordCount(), 0u);
  // Another sale type typed after the run empties the grid: no quotation
  // carries a type its grid was not computed with.
  s.DBEdit2->setFocus();
  s.DBEdit2->selectAll();
  QTest::keyClicks(s.DBEdit2, "1");
  EXPECT_EQ(s.cds3.RecordCount(), 0u);
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Processe os dados primeiro."});
  dialogs_.entries.clear();
  // Computed again with type 1, the grid and cnpj.xml agree.
  QTest::mouseClick(s.BitBtn1, Qt::LeftButton);
  WaitForRunEnd();
  ASSERT_GT(s.cds3.RecordCount(), 0u);
  dialogs_.entries.clear();

  dialogs_.answer = ui::Answer::No;
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  EXPECT_TRUE(s.isVisible());
  EXPECT_FALSE(fs::exists(Temp(dir_) / "rep_item_ped.xml"));

  dialogs_.entries.clear();
  dialogs_.answer = ui::Answer::Yes;
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 2u) << dialogs_.Texts().back();
  EXPECT_EQ(dialogs_.entries[0].kind, Kind::Question);
  EXPECT_EQ(dialogs_.entries[0].caption, "ATENÇÃO");
  // The question says what would go; after Yes the person is told it went.
  EXPECT_EQ(dialogs_.entries[0].text.rfind("Deseja gerar o Orçamento da Reposição agora?\n\n"
                                           "Filial: 03 - Filial Centro\nVão ",
                                           0),
            0u)
      << dialogs_.entries[0].text;
  EXPECT_EQ(dialogs_.entries[1].kind, Kind::Message);
  EXPECT_EQ(dialogs_.entries[1].text.rfind("Orçamento da Reposição entregue ao sistema: ", 0), 0u)
      << dialogs_.entries[1].text;
  // The screen closed through its close step.
  EXPECT_FALSE(s.isVisible());
  EXPECT_EQ(Slurp(SavedChoicesPath()), "03\r\nS\r\n1\r\n");

  const auto q = hostimport::ReadQuotation(Temp(dir_));
  ASSERT_TRUE(q.Usable());
  EXPECT_EQ(q.cnpj, "11.111.111/0001-11");
  EXPECT_EQ(q.sale_type, "1");
  EXPECT_FALSE(q.items.empty());
}

TEST_F(ScreenTest, NoCommandCanStartOrCloseTheScreenWhileTheHandOffRuns) {
  auto& s = Show();
  s.cds3.CreateDataSet();
  for (int i = 0; i < 45; ++i) {
    s.cds3.Append();
    s.cds3.Set("CODIGO", "P" + std::to_string(i));
    s.cds3.Set("TAMANHO", std::string("M"));
    s.cds3.Set("COR", 3);
    s.cds3.Set("POSSIV", 1.0);
    s.cds3.Post();
  }
  // Runs inside the hand-off, when it lets the screen handle its events.
  std::vector<bool> enabled;
  bool still_open = false;
  QTimer::singleShot(0, &s, [&] {
    for (QWidget* w :
         std::initializer_list<QWidget*>{s.BitBtn1, s.BitBtn2, s.BitBtn3, s.BitBtn4, s.Button1,
                                         s.DBEdit1, s.DBLookupComboBox1, s.CheckBox1, s.DBEdit2}) {
      enabled.push_back(w->isEnabled());
    }
    s.close();
    still_open = s.isVisible();
  });
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  EXPECT_EQ(enabled, std::vector<bool>(9, false));
  EXPECT_TRUE(still_open);
  EXPECT_FALSE(s.isVisible());  // closed when the hand-off was written
  EXPECT_EQ(s.pb1->value(), 45);

  // A failing hand-off gives everything back and the screen stays open.
  auto& again = Show();
  again.cds3.CreateDataSet();
  again.cds3.Append();
  again.cds3.Set("CODIGO", std::string("P1"));
  again.cds3.Set("POSSIV", 1.0);
  again.cds3.Post();
  fs::remove_all(Temp(dir_));
  dialogs_.entries.clear();
  QTest::mouseClick(again.Button1, Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 2u);
  EXPECT_EQ(dialogs_.entries[1].kind, Kind::Error);
  EXPECT_NE(dialogs_.entries[1].text.find("cnpj.xml"), std::string::npos);
  EXPECT_TRUE(again.isVisible());
  EXPECT_TRUE(again.Button1->isEnabled());
  EXPECT_TRUE(again.BitBtn1->isEnabled());
  EXPECT_TRUE(again.BitBtn2->isEnabled());
}

TEST_F(ScreenTest, TheReportButtonsExportTheGridWithTheScreensChoices) {
  auto& s = Show();
  spreadsheet::Recording recording;
  s.SetSpreadsheetFactory(recording.Factory());
  // Before a run: the short report reads a closed grid, the full one has
  // nothing to show.
  QTest::mouseClick(s.BitBtn3, Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].kind, Kind::Error);
  EXPECT_TRUE(s.BitBtn3->isEnabled());
  dialogs_.entries.clear();

  s.DBEdit2->setFocus();
  s.DBEdit2->selectAll();
  QTest::keyClicks(s.DBEdit2, "1");
  ProcessMarch(true);
  QTest::mouseClick(s.BitBtn3, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  const auto texts = recording.Texts();
  const std::string subtitle =
      "cells(2,2) := 'Filial Centro - Período de: 01/03/2024 até 31/03/2024Desconsiderando "
      "envios já efetivados do tipo 1-VAREJO'";
  EXPECT_NE(std::find(texts.begin(), texts.end(), "cells(1,2) := 'Reposição de Estoque'"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), subtitle), texts.end());
  EXPECT_FALSE(s.cds4.Active());
  EXPECT_TRUE(s.isVisible());

  recording.calls.clear();
  QTest::mouseClick(s.BitBtn4, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  EXPECT_FALSE(recording.Of("visible").empty());
  EXPECT_TRUE(s.BitBtn1->isEnabled());
}

}  // namespace
}  // namespace screentest
