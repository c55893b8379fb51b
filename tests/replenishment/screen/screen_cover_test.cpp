// "Repor para N dias" on the screen: the choice beside the deduct box, saved
// and restored, and the branch's three columns next to the store's Estoque.
#include <QCheckBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "db_fixtures.h"
#include "replenishment/rules/rules.h"
#include "replenishment/screen/drilldown_windows.h"
#include "replenishment_fixtures.h"
#include "replenishment/grid/grid_view.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

// The titles in the order the grid shows them.
std::vector<std::string> TitlesShown(const QTableView& grid) {
  std::vector<std::string> titles;
  const QHeaderView* header = grid.horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    if (header->isSectionHidden(header->logicalIndex(visual))) continue;
    titles.push_back(grid.model()
                         ->headerData(header->logicalIndex(visual), Qt::Horizontal)
                         .toString()
                         .toStdString());
  }
  return titles;
}

// The row of a product, size and colour name as the grid shows it, cells in
// the shown order.
std::vector<std::string> RowShown(const QTableView& grid, const std::string& code,
                                  const std::string& colour) {
  const QAbstractItemModel& m = *grid.model();
  const QHeaderView* header = grid.horizontalHeader();
  for (int r = 0; r < m.rowCount(); ++r) {
    if (m.index(r, 0).data().toString().toStdString() != code ||
        m.index(r, 2).data().toString().toStdString() != colour)
      continue;
    std::vector<std::string> cells;
    for (int visual = 4; visual < header->count(); ++visual) {
      if (header->isSectionHidden(header->logicalIndex(visual))) continue;
      cells.push_back(m.index(r, header->logicalIndex(visual)).data().toString().toStdString());
    }
    return cells;
  }
  return {};
}

class ScreenCover : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The branch with stock on its shelf: months of cover, none, negative.
    static const std::string dsn = [] {
      const auto branch = testsupport::CreateDatabase(
          "screen_cover_branch",
          fixtures::With(fixtures::BranchData(),
                         {"insert into ESTOQUE_DETALHADO values ('P1', 'M', 3, 20)",
                          "insert into ESTOQUE_DETALHADO values ('P1', 'M', 5, -2)",
                          "insert into ESTOQUE_DETALHADO values ('P3', 'U', 3, 1.5)"}));
      return testsupport::CreateBranchDirectory(
                 "ScreenCoverDir",
                 {{4217, 3, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                   branch.path.string(), "Filial Centro"}})
          .dsn;
    }();
    UseSettings(Shared().store_connection, dsn);
  }
};

TEST_F(ScreenCover, TheChoiceTurnsTheDeductBoxOffAndIsSavedAndRestored) {
  auto& s = Show();
  ASSERT_FALSE(s.CheckBox4->isChecked());
  EXPECT_FALSE(s.SpinEdit1->isEnabled());
  EXPECT_EQ(s.SpinEdit1->value(), 30);
  QTest::mouseClick(s.CheckBox1, Qt::LeftButton);
  QTest::mouseClick(s.CheckBox4, Qt::LeftButton);
  EXPECT_FALSE(s.CheckBox1->isChecked());
  EXPECT_FALSE(s.CheckBox1->isEnabled());
  EXPECT_EQ(s.CheckBox1->toolTip().toStdString(), replenishment::rules::kCoverDeducts);
  EXPECT_TRUE(s.SpinEdit1->isEnabled());
  s.SpinEdit1->setValue(45);
  EXPECT_EQ(s.ChoicesShown().cover_days, 45);
  EXPECT_FALSE(s.ChoicesShown().deduct_shipped);
  s.close();
  // The deduct tick the default mode gets back, then the cover and its days.
  EXPECT_EQ(Slurp(SavedChoicesPath()), "\r\nS\r\n2\r\nS\r\n45\r\n");

  auto& again = Show();
  EXPECT_TRUE(again.CheckBox4->isChecked());
  EXPECT_EQ(again.SpinEdit1->value(), 45);
  EXPECT_FALSE(again.CheckBox1->isChecked());
  EXPECT_FALSE(again.CheckBox1->isEnabled());
  QTest::mouseClick(again.CheckBox4, Qt::LeftButton);
  EXPECT_TRUE(again.CheckBox1->isChecked());
  EXPECT_TRUE(again.CheckBox1->isEnabled());
  EXPECT_TRUE(again.CheckBox1->toolTip().isEmpty());
  EXPECT_FALSE(again.ChoicesShown().cover_days);
  again.close();
  // Off, with days other than the first ones: still remembered.
  EXPECT_EQ(Slurp(SavedChoicesPath()), "\r\nS\r\n2\r\nN\r\n45\r\n");
}

TEST_F(ScreenCover, TheBranchColumnsStandNextToTheStoresEstoqueInBothModes) {
  auto& s = Show();
  ProcessMarch(true);
  ASSERT_EQ(s.cds3.RecordCount(), 8u);
  EXPECT_EQ(TitlesShown(*s.DBGrid1),
            (std::vector<std::string>{"Código", "Produto", "Nome da Cor", "TAM", "Orç.Venda",
                                      "Devolução", "Já Enviado", "ENVIAR", "Estoque",
                                      "Estoque Filial", "Venda/dia", "Cobertura",
                                      "Saldo à Enviar", "Falta"}));
  // P1 M Azul: sold 10, 3 back, none shipped of sale type 2; 20 on the
  // branch's shelf, 7 net in 31 days.
  EXPECT_EQ(RowShown(*s.DBGrid1, "P1", "Azul"),
            (std::vector<std::string>{"10", "3", "0", "7", "2", "20", "0,23", "88,6", "2", "5"}));
  SaveShot("cover_default_mode");

  // "Grade do produto" shows the branch's stock per size and colour.
  const QAbstractItemModel& shown = *s.DBGrid1->model();
  int p1 = 0;
  while (p1 < shown.rowCount() && shown.index(p1, 0).data().toString() != QStringLiteral("P1")) ++p1;
  s.OpenProductMatrix(shown.index(p1, 0));
  auto* matrix = s.findChild<replenishment::ProductMatrixWindow*>("GradeProduto");
  ASSERT_NE(matrix, nullptr);
  QTableWidget* t = matrix->Table();
  std::vector<std::string> branch_lines;
  for (int r = 0; r < t->rowCount(); ++r) {
    if (t->item(r, 1) && t->item(r, 1)->text() == QStringLiteral("Estoque Filial")) {
      branch_lines.push_back(t->item(r, 2)->text().toStdString() + "|" +
                             t->item(r, 3)->text().toStdString());
    }
  }
  // Azul, Preto, Vermelho, Total.
  EXPECT_EQ(branch_lines, (std::vector<std::string>{"20|20", "0|0", "-2|-2", "18|18"}));
  matrix->grab().save(QString::fromStdString((dir_ / "cover_matrix.png").string()));
  matrix->close();

  // "Repor para 31 dias": the net sold, whole, less the shelf; a change of
  // the choice empties the grid first.
  QTest::mouseClick(s.CheckBox4, Qt::LeftButton);
  EXPECT_EQ(s.cds3.RecordCount(), 0u);
  s.SpinEdit1->setValue(31);
  QTest::mouseClick(s.BitBtn1, Qt::LeftButton);
  WaitForRunEnd();
  ASSERT_EQ(s.cds3.RecordCount(), 8u) << ::testing::PrintToString(dialogs_.Texts());
  EXPECT_EQ(RowShown(*s.DBGrid1, "P1", "Azul"),
            (std::vector<std::string>{"10", "3", "", "0", "2", "20", "0,23", "88,6", "0", "0"}));
  EXPECT_EQ(RowShown(*s.DBGrid1, "P1", "Vermelho"),
            (std::vector<std::string>{"10", "3", "", "9", "5", "-2", "0,23", "0,0", "5", "4"}));
  EXPECT_EQ(RowShown(*s.DBGrid1, "P2", "Azul"),
            (std::vector<std::string>{"2", "5", "", "0", "10", "0", "0,00", "—", "0", "0"}));
  EXPECT_EQ(s.qtd->text().toStdString(), "13");
  EXPECT_TRUE(dialogs_.entries.empty()) << ::testing::PrintToString(dialogs_.Texts());

  // A sort by the cover: no speed first, then by the days.
  QHeaderView* titles = s.DBGrid1->horizontalHeader();
  const int cover = replenishment::GridView::CoverColumn();
  QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                    QPoint(titles->sectionViewportPosition(cover) + 5, titles->height() / 2));
  const QAbstractItemModel& m = *s.DBGrid1->model();
  EXPECT_EQ(m.index(0, cover).data().toString().toStdString(), "—");
  EXPECT_EQ(m.index(7, cover).data().toString().toStdString(), "88,6");
  SaveShot("cover_mode");
}

}  // namespace
}  // namespace screentest
