// The screen as a person at the counter meets it: room on small and large
// displays, the keys, what a hand-off says, and the quantities a person
// changes before the grid goes on, followed into the hand-off's bytes and
// the workbooks.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "host/import/quotation_import.h"
#include "platform/spreadsheet/recording.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/rules/size_order.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using Kind = ui::RecordingDialogs::Entry::Kind;

fs::path Temp(const fs::path& dir) { return dir / "windows" / "temp"; }

// Whether a widget lies whole inside the screen's client area.
bool Inside(const QWidget& screen, const QWidget* w) {
  return QRect(QPoint(0, 0), screen.size()).contains(w->geometry());
}

// The grid row's view index in a column, by its product code and colour
// name (first match).
QModelIndex Cell(replenishment::TSimulaVenda& s, int grid_row, int column) {
  return s.GridViewOf().IndexOfGridRow(grid_row, column);
}

int SendableColumn(replenishment::TSimulaVenda& s) { return s.GridModelOf().SendableColumn(); }

double Number(const memtable::Table& t, std::size_t row, const char* field) {
  const memtable::Value v = t.ValueAt(row, t.FieldIndex(field));
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return 0;
}

// The first grid row whose stock is above its POSSIV by at least one and
// whose POSSIV is above 0: one that can be raised and lowered.
int EditableRow(replenishment::TSimulaVenda& s) {
  for (std::size_t r = 0; r < s.cds3.StoredRowCount(); ++r) {
    if (Number(s.cds3, r, "POSSIV") > 0 &&
        Number(s.cds3, r, "ESTOQUE") >= Number(s.cds3, r, "POSSIV") + 1)
      return static_cast<int>(r);
  }
  return -1;
}

// Types a quantity into a row's "Saldo à Enviar" as a person does: the cell
// selected, F2, the text, Enter.
void TypeSendable(replenishment::TSimulaVenda& s, int grid_row, const char* text) {
  const QModelIndex cell = Cell(s, grid_row, SendableColumn(s));
  s.DBGrid1->setFocus();
  s.DBGrid1->setCurrentIndex(cell);
  QTest::keyClick(s.DBGrid1, Qt::Key_F2);
  auto* line = qobject_cast<QLineEdit*>(s.DBGrid1->indexWidget(cell));
  ASSERT_NE(line, nullptr);
  line->selectAll();
  QTest::keyClicks(line, text);
  QTest::keyClick(line, Qt::Key_Return);
  // The delegate commits on its next turn of the event loop, and the screen
  // follows the change on the one after.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST_F(ScreenTest, ScreenRoomOnALargeAndOnA1024By768Display) {
  // A large display: wider than 1044 x 614, every column of the grid
  // in view without scrolling, the code column as wide as its widest code.
  auto& s = Show();
  ProcessMarch(true);
  SaveShot("room_large");
  EXPECT_GE(s.width(), 1044);
  EXPECT_EQ(s.height(), 614);
  EXPECT_LE(s.DBGrid1->horizontalHeader()->length(), s.DBGrid1->viewport()->width());
  const QFontMetrics bold([&] {
    QFont f = s.DBGrid1->font();
    f.setBold(true);
    return f;
  }());
  for (std::size_t r = 0; r < s.cds3.StoredRowCount(); ++r) {
    const QString code = QString::fromStdString(s.cds3.ValueAt(r, 0).index() == 1
                                                    ? std::get<std::string>(s.cds3.ValueAt(r, 0))
                                                    : std::string());
    EXPECT_LE(bold.horizontalAdvance(code), s.DBGrid1->columnWidth(0)) << code.toStdString();
  }

  // Maximised or stretched by hand, the grid takes the room and the bands
  // follow the edges.
  const int grid_height = s.DBGrid1->height();
  s.resize(1600, 900);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.DBGrid1->height(), grid_height + 900 - 614);
  EXPECT_EQ(s.Shape2->geometry().bottom(), 900 - 614 + 610);
  EXPECT_EQ(s.qtd->geometry().right() + (1600 - s.width()), s.qtd->geometry().right());
  EXPECT_GT(s.Button1->x(), 759);
  EXPECT_EQ(s.BitBtn2->x(), 12);

  // A 1024 x 768 display: never larger than it, and every control inside
  // the window, none on another.
  display_area_ = QRect(0, 0, 1024, 740);
  auto& small = Show();
  ProcessMarch(true);
  SaveShot("room_1024");
  EXPECT_LE(small.frameGeometry().width(), 1024);
  EXPECT_LE(small.frameGeometry().height(), 740);
  EXPECT_LE(small.width(), 1024 - 10);
  const QWidget* controls[] = {small.BitBtn1,     small.BitBtn2,   small.BitBtn3,   small.BitBtn4,
                               small.Button1,     small.pb1,       small.qtd,       small.Label9,
                               small.Edit1,       small.CheckBox3, small.CheckBox5, small.falta,
                               small.necessidade, small.DBGrid1};
  for (const QWidget* w : controls) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(Inside(small, w));
  }
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    for (std::size_t j = i + 1; j < std::size(controls); ++j) {
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << controls[i]->objectName().toStdString() << " on "
          << controls[j]->objectName().toStdString();
    }
  }
}

TEST_F(ScreenTest, ScreenKeysAsAPersonPressesThem) {
  auto& s = Show();
  s.activateWindow();
  // The branch box has the focus: "3" goes there.
  EXPECT_EQ(QApplication::focusWidget(), s.DBEdit1);
  QTest::keyClicks(QApplication::focusWidget(), "3");
  EXPECT_EQ(s.DBEdit1->text().toStdString(), "3");
  EXPECT_EQ(s.DBLookupComboBox1->currentText().toStdString(), "Filial Centro");

  // Every button has its Alt letter; "&Sair" keeps its S.
  for (QPushButton* b : {s.BitBtn1, s.BitBtn2, s.BitBtn3, s.BitBtn4, s.BitBtn5, s.Button1}) {
    EXPECT_NE(b->text().indexOf('&'), -1) << b->text().toStdString();
  }
  EXPECT_EQ(s.BitBtn2->text().toStdString(), "&Sair");

  // Enter in the last choice runs "Processar".
  s.dt1->setDate(QDate(2024, 3, 1));
  s.dt2->setDate(QDate(2024, 3, 31));
  s.DBLookupComboBox2->setFocus();
  QTest::keyClick(s.DBLookupComboBox2, Qt::Key_Return);
  EXPECT_TRUE(s.RunGoing());
  WaitForRunEnd();
  const auto rows = s.cds3.RecordCount();
  ASSERT_GT(rows, 0u);

  // Alt+P from the search box runs it again and types nothing there.
  QTest::keyClicks(s.Edit1, "ca");
  s.Edit1->setFocus();
  QTest::keyClick(s.Edit1, Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(s.Edit1->text().toStdString(), "ca");
  // A mnemonic presses its button as a click does, the press shown first.
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.RunGoing(); }, 2000));
  WaitForRunEnd();
  EXPECT_EQ(s.cds3.RecordCount(), rows);

  // F5 from the grid runs it again; during the run F5 cancels nothing.
  s.DBGrid1->setFocus();
  QTest::keyClick(s.DBGrid1, Qt::Key_F5);
  ASSERT_TRUE(s.RunGoing());
  QTest::keyClick(s.DBGrid1, Qt::Key_F5);
  WaitForRunEnd();
  EXPECT_EQ(s.cds3.RecordCount(), rows);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];

  // Tab follows the eye: the choices, "Processar", the search and filters,
  // the grid, then the hand-off and report buttons, "Sair" last.
  std::vector<const QWidget*> tabbed;
  for (QWidget* w = s.DBGrid1->nextInFocusChain(); tabbed.size() < 5; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == &s) tabbed.push_back(w);
  }
  EXPECT_EQ(tabbed, (std::vector<const QWidget*>{s.Button1, s.BitBtn3, s.CheckBox5, s.BitBtn4,
                                                 s.BitBtn2}));
}

// Where the sort arrow of a title is widest: +1 below the middle of its ink
// (an arrow pointing up), -1 above it (pointing down), 0 for no arrow.
int ArrowPoints(QHeaderView* titles, int column) {
  const QImage image = titles->viewport()->grab().toImage();
  const int left = titles->sectionViewportPosition(column);
  const int width = titles->sectionSize(column);
  const QString title = titles->model()->headerData(column, Qt::Horizontal).toString();
  // The arrow sits to the right of the centred title.
  const int text_end = left + (width + titles->fontMetrics().horizontalAdvance(title)) / 2 + 2;
  std::vector<int> ink(static_cast<std::size_t>(image.height()), 0);
  for (int x = text_end; x < left + width - 2; ++x) {
    for (int y = 2; y < image.height() - 2; ++y) {
      if (qGray(image.pixel(x, y)) < 160) ++ink[static_cast<std::size_t>(y)];
    }
  }
  int first = -1, last = -1, widest = -1;
  for (int y = 0; y < image.height(); ++y) {
    if (ink[static_cast<std::size_t>(y)] == 0) continue;
    if (first < 0) first = y;
    last = y;
    if (widest < 0 || ink[static_cast<std::size_t>(y)] > ink[static_cast<std::size_t>(widest)])
      widest = y;
  }
  if (first < 0 || first == last) return 0;
  return 2 * widest > first + last ? 1 : -1;
}

TEST_F(ScreenTest, SizesSortInTheGarmentOrderAndTheArrowPointsTheUsualWay) {
  auto& s = Show();
  ProcessMarch(true);
  QHeaderView* titles = s.DBGrid1->horizontalHeader();
  const auto click = [&](int column) {
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(column) + 5, titles->height() / 2));
  };
  constexpr int kSize = 3;
  click(kSize);
  std::vector<std::string> sizes;
  auto& shown = s.GridViewOf();
  for (int i = 0; i < shown.rowCount(); ++i)
    sizes.push_back(shown.index(i, kSize).data().toString().toStdString());
  std::vector<std::string> expected = sizes;
  replenishment::SortSizes(expected);
  EXPECT_EQ(sizes, expected);
  // Ascending: the arrow points up (its wide end below); descending, down.
  EXPECT_EQ(ArrowPoints(titles, kSize), 1);
  SaveShot("sorted_up");
  click(kSize);
  EXPECT_EQ(ArrowPoints(titles, kSize), -1);
  SaveShot("sorted_down");
}

TEST_F(ScreenTest, EditedQuantitiesGoIntoTheBandTheHandOffAndTheWorkbooks) {
  auto& s = Show();
  s.activateWindow();
  spreadsheet::Recording recording;
  s.SetSpreadsheetFactory(recording.Factory());
  ProcessMarch(true);
  const int row = EditableRow(s);
  ASSERT_GE(row, 0);
  const auto r = static_cast<std::size_t>(row);
  const double stock = Number(s.cds3, r, "ESTOQUE");
  const double computed = Number(s.cds3, r, "POSSIV");
  const std::string packet = s.cds3.SaveToString();
  const std::string total = s.qtd->text().toStdString();

  // Above the stock, or not a number: a clear message, nothing changed.
  for (const char* refused : {"9999", "abc", "-1"}) {
    SCOPED_TRACE(refused);
    dialogs_.entries.clear();
    TypeSendable(s, row, refused);
    ASSERT_EQ(dialogs_.entries.size(), 1u);
    EXPECT_NE(dialogs_.entries[0].text.find("o estoque da loja"), std::string::npos)
        << dialogs_.entries[0].text;
    EXPECT_TRUE(s.Edits().Empty());
  }
  dialogs_.entries.clear();

  // One more than computed, up to the stock: taken, marked and counted.
  const double raised = computed + 1;
  ASSERT_LE(raised, stock);
  TypeSendable(s, row, std::to_string(static_cast<int>(raised)).c_str());
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  ASSERT_EQ(s.Edits().Count(), 1u);
  const QModelIndex cell = Cell(s, row, SendableColumn(s));
  EXPECT_EQ(cell.data().toString().toDouble(), raised);
  EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(),
            replenishment::GridModel::EditedColour());
  EXPECT_NE(s.Label17->text().toStdString().find("1 alterado"), std::string::npos);
  EXPECT_NE(s.qtd->text().toStdString(), total);

  // Another row left out with Del.
  int left_out = -1;
  for (std::size_t other = 0; other < s.cds3.StoredRowCount(); ++other) {
    if (static_cast<int>(other) != row && Number(s.cds3, other, "POSSIV") > 0) {
      left_out = static_cast<int>(other);
      break;
    }
  }
  ASSERT_GE(left_out, 0);
  s.DBGrid1->setCurrentIndex(Cell(s, left_out, 0));
  QTest::keyClick(s.DBGrid1, Qt::Key_Delete);
  EXPECT_TRUE(s.Edits().Excluded(static_cast<std::size_t>(left_out)));
  EXPECT_TRUE(Cell(s, left_out, 0).data(Qt::FontRole).value<QFont>().strikeOut());
  SaveShot("edited");
  // cds3 keeps what the run computed.
  EXPECT_EQ(s.cds3.SaveToString(), packet);

  // What goes on: the run's quantities, the raised one in its place, the
  // row left out missing.
  double expected = 0;
  for (std::size_t other = 0; other < s.cds3.StoredRowCount(); ++other) {
    if (static_cast<int>(other) == left_out) continue;
    expected += static_cast<int>(other) == row ? raised : Number(s.cds3, other, "POSSIV");
  }
  // The full workbook: its "Saldo à Enviar" column (J) sums to it, one row
  // fewer than the grid.
  QTest::mouseClick(s.BitBtn4, Qt::LeftButton);
  double in_workbook = 0;
  int workbook_rows = 0;
  for (const std::string& t : recording.Texts()) {
    const auto at = t.find(",10) := ");
    if (t.rfind("cells(", 0) != 0 || at == std::string::npos || t.find('\'') != std::string::npos)
      continue;
    if (std::stoi(t.substr(6)) < 5) continue;
    in_workbook += std::stod(t.substr(at + 8));
    ++workbook_rows;
  }
  EXPECT_DOUBLE_EQ(in_workbook, expected);
  EXPECT_EQ(workbook_rows, static_cast<int>(s.cds3.StoredRowCount()) - 1);

  // A new run would drop the changes: asked first; No keeps them.
  dialogs_.entries.clear();
  dialogs_.answer = ui::Answer::No;
  QTest::mouseClick(s.BitBtn1, Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].kind, Kind::Question);
  EXPECT_FALSE(s.RunGoing());
  EXPECT_EQ(s.Edits().Count(), 2u);
  // So would a choice change: No puts the choice back and keeps the grid.
  dialogs_.entries.clear();
  QTest::mouseClick(s.CheckBox1, Qt::LeftButton);
  EXPECT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_TRUE(s.CheckBox1->isChecked());
  EXPECT_EQ(s.Edits().Count(), 2u);
  EXPECT_GT(s.cds3.RecordCount(), 0u);

  // The hand-off carries the raised quantity and not the row left out.
  dialogs_.entries.clear();
  dialogs_.answer = ui::Answer::Yes;
  QTest::mouseClick(s.Button1, Qt::LeftButton);
  ASSERT_FALSE(s.isVisible());
  const std::string colours = Slurp(Temp(dir_) / "rep_cor_ped.xml");
  const auto q = hostimport::ReadQuotation(Temp(dir_));
  ASSERT_TRUE(q.Usable());
  double handed = 0;
  bool raised_found = false;
  for (const auto& item : q.items) {
    for (const auto& c : item.colours) {
      handed += c.quant;
      if (c.quant == raised) raised_found = true;
    }
  }
  EXPECT_TRUE(raised_found) << colours;
  EXPECT_DOUBLE_EQ(handed, expected);
}

}  // namespace
}  // namespace screentest
