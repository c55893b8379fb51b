// The grid as a working view on the screen: titles that sort, the search and
// the filters, the legend's counts, and the commands that hand the grid on
// seeing the whole grid in its computed order whatever the view shows.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "platform/spreadsheet/recording.h"
#include "replenishment/grid/grid_view_model.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;

void ClickTitle(replenishment::TSimulaVenda& s, int column) {
  QHeaderView* titles = s.DBGrid1->horizontalHeader();
  QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                    QPoint(titles->sectionViewportPosition(column) + 5, titles->height() / 2));
}

// The three hand-off files and the full report's calls.
struct HandedOn {
  std::vector<std::string> files;
  std::vector<std::string> report;
};

TEST_F(ScreenTest, SortSearchAndFiltersChangeTheGridShownButNothingHandedOn) {
  const auto hand_on = [&](replenishment::TSimulaVenda& s) {
    HandedOn out;
    spreadsheet::Recording recording;
    s.SetSpreadsheetFactory(recording.Factory());
    // Asked, with a filter on, whether all rows go: all of them.
    dialogs_.next_answers = {ui::Answer::No};
    QTest::mouseClick(s.BitBtn4, Qt::LeftButton);
    dialogs_.next_answers.clear();
    // All but the date and time the report is stamped with.
    for (const std::string& call : recording.Texts()) {
      if (call.rfind("cells(1,13) :=", 0) != 0 && call.rfind("cells(2,13) :=", 0) != 0) {
        out.report.push_back(call);
      }
    }
    dialogs_.answer = ui::Answer::Yes;
    QTest::mouseClick(s.Button1, Qt::LeftButton);
    EXPECT_FALSE(s.isVisible());
    for (const char* name : {"cnpj.xml", "rep_item_ped.xml", "rep_cor_ped.xml"}) {
      out.files.push_back(Slurp(dir_ / "windows" / "temp" / name));
      fs::remove(dir_ / "windows" / "temp" / name);
    }
    return out;
  };
  auto& plain = Show();
  ProcessMarch(true);
  ASSERT_GT(plain.cds3.RecordCount(), 3u);
  const HandedOn expected = hand_on(plain);
  ASSERT_FALSE(expected.report.empty());

  auto& s = Show();
  ProcessMarch(true);
  const int all = static_cast<int>(s.cds3.RecordCount());
  const std::string packet = s.cds3.SaveToString();
  EXPECT_EQ(s.Label17->text().toStdString(), std::to_string(all) + " itens");
  QHeaderView* titles = s.DBGrid1->horizontalHeader();
  EXPECT_EQ(titles->sortIndicatorSection(), -1);

  // "Produto" descending: the title says so and the grid shows it.
  ClickTitle(s, 1);
  ClickTitle(s, 1);
  EXPECT_EQ(titles->sortIndicatorSection(), 1);
  // Qt's AscendingOrder draws the arrow down: descending shows it so.
  EXPECT_EQ(titles->sortIndicatorOrder(), Qt::AscendingOrder);
  auto& shown = s.GridViewOf();
  EXPECT_EQ(shown.index(0, 1).data().toString().toStdString(), "Meia");

  // The selected row stays selected as the view changes around it.
  const QModelIndex camisa = shown.match(shown.index(0, 1), Qt::DisplayRole, "Camisa")[0];
  s.DBGrid1->setCurrentIndex(camisa);
  const int selected = s.GridRowOf(camisa);
  ClickTitle(s, 0);
  EXPECT_EQ(s.GridRowOf(s.DBGrid1->currentIndex()), selected);

  // Esc in the search box clears it and leaves the screen open.
  QTest::keyClicks(s.Edit1, "xyz");
  EXPECT_EQ(shown.rowCount(), 0);
  EXPECT_EQ(s.Label17->text().toStdString(), "0 de " + std::to_string(all) + " itens");
  QTest::keyClick(s.Edit1, Qt::Key_Escape);
  EXPECT_TRUE(s.Edit1->text().isEmpty());
  EXPECT_TRUE(s.isVisible());
  EXPECT_EQ(shown.rowCount(), all);
  EXPECT_EQ(s.GridRowOf(s.DBGrid1->currentIndex()), selected);  // hidden, then found again

  // "calca" finds "Calça"; with "ca" and "Só com falta" only the rows short
  // of stock among Camisa, Calça and Camiseta stay.
  QTest::keyClicks(s.Edit1, "calca");
  ASSERT_EQ(shown.rowCount(), 1);
  EXPECT_EQ(shown.index(0, 1).data().toString().toStdString(), "Calça");
  s.Edit1->clear();
  QTest::keyClicks(s.Edit1, "ca");
  const int with_ca = shown.rowCount();
  EXPECT_EQ(with_ca, 5);  // Camiseta, Camisa in three colours, Calça
  // Of those the three Camisa rows are short (sale type 2: nothing shipped
  // of them): ENVIAR 7 against POSSIV 2, 5 and 3.
  QTest::mouseClick(s.CheckBox3, Qt::LeftButton);
  const std::pair<const char*, const char*> short_rows[] = {
      {"Azul", "5"}, {"Vermelho", "2"}, {"Preto", "4"}};
  ASSERT_EQ(shown.rowCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shown.index(i, 1).data().toString().toStdString(), "Camisa");
    EXPECT_EQ(shown.index(i, 2).data().toString().toStdString(), short_rows[i].first);
    EXPECT_EQ(shown.index(i, replenishment::GridView::ShortfallColumn()).data().toString(),
              short_rows[i].second);
  }
  EXPECT_EQ(s.Label17->text().toStdString(), "3 de " + std::to_string(all) + " itens");
  // The band: the shown rows' beside the whole grid's.
  EXPECT_EQ(s.falta->text().toStdString(), "11 de 18");
  EXPECT_EQ(s.falta->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(s.GridRowOf(s.DBGrid1->currentIndex()), selected);  // a short Camisa
  EXPECT_EQ(s.qtd->text().toStdString(), "10 de 14,5");
  SaveShot("view");

  EXPECT_EQ(s.cds3.SaveToString(), packet);
  const HandedOn got = hand_on(s);
  EXPECT_EQ(got.files, expected.files);
  EXPECT_EQ(got.report, expected.report);
}

TEST_F(ScreenTest, ANewRunOrAChoiceChangeResetsTheSortAndKeepsSearchAndFilters) {
  auto& s = Show();
  ProcessMarch(true);
  const auto all = std::to_string(s.cds3.RecordCount());
  ClickTitle(s, 1);
  QTest::keyClicks(s.Edit1, "camis");
  QTest::mouseClick(s.CheckBox2, Qt::LeftButton);
  const std::string narrowed = s.Label17->text().toStdString();
  ASSERT_NE(narrowed, all + " itens");

  ProcessMarch(true);
  QHeaderView* titles = s.DBGrid1->horizontalHeader();
  EXPECT_EQ(titles->sortIndicatorSection(), -1);
  EXPECT_EQ(s.Edit1->text().toStdString(), "camis");
  EXPECT_TRUE(s.CheckBox2->isChecked());
  EXPECT_EQ(s.Label17->text().toStdString(), narrowed);

  ClickTitle(s, 1);
  ClickTitle(s, 1);
  ClickTitle(s, 1);  // the third click: the computed order, no arrow
  EXPECT_EQ(titles->sortIndicatorSection(), -1);
  ClickTitle(s, 1);
  ASSERT_EQ(titles->sortIndicatorSection(), 1);
  QTest::mouseClick(s.CheckBox1, Qt::LeftButton);  // a choice change empties the grid
  EXPECT_EQ(titles->sortIndicatorSection(), -1);
  EXPECT_EQ(s.Label17->text().toStdString(), "0 de 0 itens");
  EXPECT_EQ(s.falta->text().toStdString(), "0 de 0");
  EXPECT_EQ(s.falta->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(s.Edit1->text().toStdString(), "camis");
}

TEST_F(ScreenTest, TheViewsControlsFitBesideTheScreensOwnWithoutMovingThem) {
  auto& s = Show();
  // At its design size, 1044 x 614 (the screen opens wider when the display has room).
  s.resize(1044, 614);
  QCoreApplication::processEvents();
  const QWidget* added[] = {s.Label16, s.Edit1, s.CheckBox2, s.CheckBox3,  s.Label17,
                            s.Label18, s.falta, s.Label21,   s.necessidade};
  const QWidget* frames[] = {s.Bevel1, s.Bevel1, s.Bevel1, s.Bevel1, s.Bevel2,
                             s.Bevel2, s.Bevel2, s.Bevel2, s.Bevel2};
  const std::pair<const QWidget*, QRect> own[] = {
      {s.DBLookupComboBox1, QRect(149, 45, 164, 27)},
      {s.Label6, QRect(428, 94, 0, 0)},
      {s.DBLookupComboBox2, QRect(456, 109, 164, 24)},
      {s.BitBtn1, QRect(622, 104, 130, 32)},
      {s.DBGrid1, QRect(5, 139, 1033, 406)},
      {s.Label7, QRect(208, 550, 0, 0)},
      {s.Label9, QRect(904, 549, 0, 0)},
      {s.qtd, QRect(s.qtd->pos(), QSize())},
  };
  for (const auto& [widget, bounds] : own) {
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_EQ(widget->pos(), bounds.topLeft());
    if (!bounds.size().isEmpty()) {
      EXPECT_EQ(widget->size(), bounds.size());
    }
  }
  ProcessMarch(true);
  QTest::mouseClick(s.CheckBox3, Qt::LeftButton);  // the widest captions
  for (std::size_t i = 0; i < std::size(added); ++i) {
    SCOPED_TRACE(added[i]->objectName().toStdString());
    EXPECT_TRUE(frames[i]->geometry().contains(added[i]->geometry()));
    for (const auto& [widget, bounds] : own) {
      EXPECT_FALSE(widget->geometry().intersects(added[i]->geometry()))
          << widget->objectName().toStdString();
    }
  }
  // Tab goes from the sale type to "Processar", then through the search and
  // the filters to the grid.
  std::vector<const QWidget*> tabbed;
  for (QWidget* w = s.DBLookupComboBox2->nextInFocusChain(); tabbed.size() < 7;
       w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == &s) tabbed.push_back(w);
  }
  EXPECT_EQ(tabbed, (std::vector<const QWidget*>{s.BitBtn1, s.BitBtn5, s.BitBtn6, s.Edit1,
                                                 s.CheckBox2, s.CheckBox3, s.DBGrid1}));
  // Past the grid's width the columns scroll sideways.
  const QHeaderView* titles = s.DBGrid1->horizontalHeader();
  EXPECT_GT(titles->length(), s.DBGrid1->viewport()->width());
  EXPECT_TRUE(s.DBGrid1->horizontalScrollBar()->isVisible());
}

}  // namespace
}  // namespace screentest
