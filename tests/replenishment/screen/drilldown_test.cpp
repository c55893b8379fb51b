// The windows a grid cell opens on the screen: "Grade do produto" and
// "Documentos", and their end with the run they came from.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <map>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "platform/format/format.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/drilldown_windows.h"
#include "replenishment_fixtures.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using replenishment::DocumentsWindow;
using replenishment::ProductMatrixWindow;

// The shared fixtures plus P1 in more sizes, so that the matrix has sizes
// out of their text order and a cell without a grid row.
struct DrillDownData {
  std::string store_connection;
  // Kept as a path beside the directory's data source because the last test renames this file to
  // make the branch unreachable.
  fs::path branch_path;
  std::string directory_dsn;
};

// The databases are built on the first call, which the first SetUp makes, and then shared by all
// tests of the process. A test that changes them or moves their files must put them back before it
// ends.
const DrillDownData& Data() {
  static const DrillDownData data = [] {
    DrillDownData d;
    // The customer number 4217 must be the one in the directory row below. The stock rows give P1
    // in size G ten pieces of colour 3 and one of colour 9, so one cell of that size is covered in
    // full and the other only in part.
    d.store_connection =
        testsupport::CreateDatabase(
            "drilldown_store",
            fixtures::With(fixtures::StoreData(),
                           {testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7)),
                            "insert into ESTOQUE_DETALHADO values ('P1', 'G', 3, 10)",
                            "insert into ESTOQUE_DETALHADO values ('P1', 'G', 9, 1)"}))
            .connection;
    // These sales add sizes P, G and GG to P1. With the stock above, G in colour 3 sells 5 against
    // 10 and can send 5, while G in colour 9 sells 4 against 1 and can send 1.
    d.branch_path =
        testsupport::CreateDatabase(
            "drilldown_branch",
            fixtures::With(fixtures::BranchData(),
                           {"insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values "
                            "(20, 'NF', '03/12/2024', 'N')",
                            "insert into ITENS_SAIDA_COR values (20, 'NF', 'P1', 'GG', 5, 1)",
                            "insert into ITENS_SAIDA_COR values (20, 'NF', 'P1', 'G', 3, 5)",
                            "insert into ITENS_SAIDA_COR values (20, 'NF', 'P1', 'P', 3, 2)",
                            "insert into ITENS_SAIDA_COR values (20, 'NF', 'P1', 'G', 9, 4)"}))
            .path;
    // The directory leads customer 4217, branch 3, to the branch database just created, so that
    // path must be set first. The name given here is the one the matrix window shows after the
    // branch number.
    d.directory_dsn =
        testsupport::CreateBranchDirectory(
            "DrillDownDir", {{4217, 3, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                              d.branch_path.string(), "Filial Centro"}})
            .dsn;
    return d;
  }();
  return data;
}

class DrillDown : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    UseSettings(Data().store_connection, Data().directory_dsn);
  }

  // The open window of that object name, if any.
  template <class Window>
  static Window* Open(const char* name) {
    // Closed windows may be waiting for deletion, which happens only when these events are
    // delivered. Without this a window already given up could still be among the top-level
    // widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QLatin1String(name) && w->isVisible()) {
        // A window with the right name but another type gives null, so the caller's null check
        // covers both.
        return dynamic_cast<Window*>(w);
      }
    }
    return nullptr;
  }

  // The view index of a grid row's column.
  QModelIndex ViewIndex(const std::string& code, const std::string& size, int colour,
                        const char* field) {
    auto& s = *screen_;
    QAbstractItemModel* view_model = s.DBGrid1->model();
    // The column number is the field's place in GridColumns. The field must be listed there, as
    // the search ends only on a match.
    int column = 0;
    while (std::string_view(replenishment::GridColumns()[column].field) != field) ++column;
    for (int r = 0; r < view_model->rowCount(); ++r) {
      // View rows follow the sort, so each one is led back to its row in cds3 and compared there.
      // The index returned is still the view's, ready for clicks and for setCurrentIndex.
      const int row = s.GridRowOf(view_model->index(r, 0));
      EXPECT_GE(row, 0);
      const auto at = static_cast<std::size_t>(row);
      if (s.cds3.ValueAt(at, s.cds3.FieldIndex("CODIGO")) == memtable::Value{code} &&
          s.cds3.ValueAt(at, s.cds3.FieldIndex("TAMANHO")) == memtable::Value{size} &&
          s.cds3.ValueAt(at, s.cds3.FieldIndex("COR")) == memtable::Value{colour}) {
        return view_model->index(r, column);
      }
    }
    // This marks the test as failed but does not stop it: the caller goes on with an invalid
    // index.
    ADD_FAILURE() << "no grid row " << code << ' ' << size << ' ' << colour;
    return {};
  }

  // March with every sale type (the screen starts with type 2).
  void ProcessAllTypes(bool deduct) {
    // The type is emptied in the table itself, not typed into the box, so ShowChoices has to
    // follow. Both come before the run because a choice changed afterwards would end it.
    screen_->cds2.Set("tipo", memtable::Value{});
    screen_->ShowChoices();
    ProcessMarch(deduct);
  }

  void DoubleClick(const QModelIndex& index) {
    // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to the
    // grid. The scroll comes first because a cell out of view has a rectangle outside the visible
    // area.
    QWidget* viewport = screen_->DBGrid1->viewport();
    screen_->DBGrid1->scrollTo(index);
    const QPoint at = screen_->DBGrid1->visualRect(index).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  }

  // The grid's context menu on a cell, as the right button opens it.
  QMenu* ContextMenu(const QModelIndex& index) {
    QWidget* viewport = screen_->DBGrid1->viewport();
    screen_->DBGrid1->scrollTo(index);
    const QPoint at = screen_->DBGrid1->visualRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    // sendEvent returns when the event has been handled, so the menu has to be up by then without
    // blocking in a loop of its own. The result is null when no popup is open or the popup is not
    // a menu.
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }

  static QAction* Entry(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions()) {
      // A tab in an action's text parts the label from the shortcut hint, and only the label is
      // compared. The label must match in full, including any ampersand.
      if (a->text().section(QLatin1Char('\t'), 0, 0) == QString::fromUtf8(text)) return a;
    }
    return nullptr;
  }

  // Gives one string per table row with the cells joined by a bar. A cell without an item reads as
  // empty, so a missing item and a blank one look the same here.
  static std::vector<std::string> Lines(QTableWidget* table) {
    std::vector<std::string> lines;
    for (int r = 0; r < table->rowCount(); ++r) {
      std::string line;
      for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* item = table->item(r, c);
        line += (c ? "|" : "") + (item ? item->text().toStdString() : "");
      }
      lines.push_back(line);
    }
    return lines;
  }
};

// The matrix is checked twice: against a written-out table for its layout and sums, then cell by
// cell against the grid for texts, fonts and colours.
TEST_F(DrillDown, ADoubleClickOpensTheMatrixOfTheRowsProductAsTheGridShowsIt) {
  auto& s = Show();
  ProcessAllTypes(true);
  // The text after the assertion is evaluated only when it fails, that is when there is an entry
  // to show. On success the empty list is not indexed.
  ASSERT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  // Sorted by colour name, twice (descending): the rows seen are not the
  // table's.
  s.GridViewOf().ClickTitle(2);
  s.GridViewOf().ClickTitle(2);

  DoubleClick(ViewIndex("P1", "G", 9, "NOME"));
  auto* window = Open<ProductMatrixWindow>("GradeProduto");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString(), "Grade do produto");
  EXPECT_EQ(window->Heading()->text().toStdString(), "P1 - Camisa");
  const std::string run_text = "Filial: 03 - Filial Centro    Período: 01/03/2024 à 31/03/2024";
  EXPECT_NE(window->findChildren<QLabel*>().size(), 0);
  bool run_named = false;
  // The line naming branch and period is found by its full text among the window's labels,
  // wherever it stands.
  for (QLabel* l : window->findChildren<QLabel*>())
    run_named |= l->text().toStdString() == run_text;
  EXPECT_TRUE(run_named);

  QTableWidget* t = window->Table();
  // The branch's shelf is empty: its stock is 0 in every cell it has.
  EXPECT_EQ(Lines(t), (std::vector<std::string>{
                          "Azul|ENVIAR|2|3|5||10",
                          "|Saldo à Enviar|0|2|5||7",
                          "|Estoque Filial|0|0|0||0",
                          "Preto|ENVIAR||3|4||7",
                          "|Saldo à Enviar||3|1||4",
                          "|Estoque Filial||0|0||0",
                          "Vermelho|ENVIAR||3||1|4",
                          "|Saldo à Enviar||3||0|3",
                          "|Estoque Filial||0||0|0",
                          "Total|ENVIAR|2|9|9|1|21",
                          "|Saldo à Enviar|0|8|6|0|14",
                          "|Estoque Filial|0|0|0|0|0",
                      }));

  // Every cell against its grid row: the texts and the grid's colours.
  const int first = ProductMatrixWindow::kFirstSizeColumn;
  std::map<std::string, int> size_column, colour_row;
  // The last column holds the sums and is no size, so it is left out.
  for (int c = first; c < t->columnCount() - 1; ++c) {
    size_column[t->horizontalHeaderItem(c)->text().toStdString()] = c;
  }
  // Each colour takes three lines with its name on the first. With 12 lines the loop visits 0, 3
  // and 6 and stops before the "Total" block at 9.
  for (int r = 0; r + 3 < t->rowCount(); r += 3)
    colour_row[t->item(r, 0)->text().toStdString()] = r;
  EXPECT_EQ(size_column.size(), 4u);
  int rows = 0;
  const int enviar_column = 7;
  // This walks the stored rows and asks the model beneath the sorted view, where a row number is
  // the cds3 row. The sort clicked above therefore has no effect on the pairing.
  for (std::size_t g = 0; g < s.cds3.StoredRowCount(); ++g) {
    const auto value = [&](const char* f) { return s.cds3.ValueAt(g, s.cds3.FieldIndex(f)); };
    if (value("CODIGO") != memtable::Value{std::string("P1")}) continue;
    ++rows;
    // A colour or size missing from the matrix makes at() throw, which GoogleTest reports as a
    // failure of this test.
    const int r = colour_row.at(std::get<std::string>(value("NOME_COR")));
    const int c = size_column.at(std::get<std::string>(value("TAMANHO")));
    const QModelIndex grid_cell = s.GridModelOf().index(static_cast<int>(g), enviar_column);
    QTableWidgetItem* enviar = t->item(r, c);
    QTableWidgetItem* possiv = t->item(r + 1, c);
    EXPECT_EQ(enviar->text(), grid_cell.data().toString());
    // 7 and 9 are model column numbers, for ENVIAR and "Saldo à Enviar". They must follow any
    // change in the order of the grid's columns.
    EXPECT_EQ(possiv->text(), s.GridModelOf().index(static_cast<int>(g), 9).data().toString());
    EXPECT_EQ(enviar->foreground().color(), grid_cell.data(Qt::ForegroundRole).value<QColor>());
    EXPECT_EQ(enviar->font().bold(), grid_cell.data(Qt::FontRole).value<QFont>().bold());
    const bool short_stock =
        grid_cell.data(replenishment::GridModel::kBackgroundReplacedRole).toBool();
    // Checked in both directions: a cell short of stock has a background of its own, and one that
    // is not short has none.
    EXPECT_EQ(enviar->background().style() != Qt::NoBrush, short_stock);
    if (short_stock) {
      EXPECT_EQ(enviar->background().color(), replenishment::ColourNumber(12895487));
    }
    EXPECT_EQ(possiv->background().color(), replenishment::ColourNumber(12582911));
    EXPECT_TRUE(possiv->font().bold());
  }
  // Seven rows: Azul in P, M and G, Preto in M and G, Vermelho in M and GG. The count also shows
  // that the loop did compare something.
  EXPECT_EQ(rows, 7);
  // Short stock drawn where the rule says: Azul P (2 against none), Azul M.
  EXPECT_NE(t->item(0, first)->background().style(), Qt::NoBrush);
  EXPECT_EQ(t->item(2, first + 1)->background().style(), Qt::NoBrush);
  window->grab().save(QString::fromStdString((dir_ / "matrix.png").string()));

  // Enter on a row opens it too; Esc closes.
  QTest::keyClick(window, Qt::Key_Escape);
  // The closed window may be destroyed by this call, so the old pointer must not be used again
  // before it is set anew below.
  EXPECT_EQ(Open<ProductMatrixWindow>("GradeProduto"), nullptr);
  s.DBGrid1->setFocus();
  // On the view's own column "Falta" as well.
  const QModelIndex p5 = ViewIndex("P5", "U", 3, "CODIGO");
  // ViewIndex finds columns by field name, so this one is reached by its number from a neighbour
  // in the same row.
  s.DBGrid1->setCurrentIndex(p5.siblingAtColumn(replenishment::GridView::ShortfallColumn()));
  QTest::keyClick(s.DBGrid1, Qt::Key_Return);
  window = Open<ProductMatrixWindow>("GradeProduto");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Heading()->text().toStdString(), "P5 - Cinto");
  window->close();
}

// Follows three cells: one with documents behind it, one of a column that has none, and one whose
// figure is there only with the deduct option.
TEST_F(DrillDown, TheContextMenuAndCtrlEnterListTheDocumentsBehindACell) {
  auto& s = Show();
  ProcessAllTypes(true);
  QMenu* menu = ContextMenu(ViewIndex("P1", "M", 3, "JA_ENVIADO"));
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(Entry(menu, "Documentos"), nullptr);
  ASSERT_TRUE(Entry(menu, "Documentos")->isEnabled());
  menu->grab().save(QString::fromStdString((dir_ / "menu.png").string()));
  Entry(menu, "Documentos")->trigger();
  // Triggering an action from code does not close its menu. Left open, it could be taken for the
  // next menu by ContextMenu.
  menu->close();
  auto* window = Open<DocumentsWindow>("Documentos");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString(), "Documentos");
  EXPECT_EQ(window->Heading()->text().toStdString(),
            "Já Enviado: P1 - Camisa    Tamanho: M    Cor: Azul");
  EXPECT_EQ(Lines(window->Table()), (std::vector<std::string>{"100|NF|05/03/2024|4"}));
  EXPECT_EQ(window->Total()->text().toStdString(), "Total: 4");
  window->grab().save(QString::fromStdString((dir_ / "documents.png").string()));
  window->close();

  // No documents behind ENVIAR.
  menu = ContextMenu(ViewIndex("P1", "M", 3, "ENVIAR"));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Entry(menu, "Documentos")->isEnabled());
  menu->close();

  // Ctrl+Enter on the sold figure.
  const QModelIndex sold = ViewIndex("P5", "U", 3, "ORC_VENDA");
  s.DBGrid1->setFocus();
  s.DBGrid1->setCurrentIndex(sold);
  QTest::keyClick(s.DBGrid1, Qt::Key_Return, Qt::ControlModifier);
  window = Open<DocumentsWindow>("Documentos");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Lines(window->Table()), (std::vector<std::string>{"2|NF|31/03/2024|2,5"}));
  // The total is held against the text of the cell itself, so a difference in rounding or number
  // format between window and grid would show.
  EXPECT_EQ(window->Total()->text(), "Total: " + sold.data().toString());
  window->close();

  // Without the deduct option "Já Enviado" is empty: nothing behind it.
  ProcessAllTypes(false);
  // The cell is looked up afresh because the run has filled the grid again, and indexes from
  // before it may no longer hold.
  menu = ContextMenu(ViewIndex("P1", "M", 3, "JA_ENVIADO"));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Entry(menu, "Documentos")->isEnabled());
  menu->close();
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
}

TEST_F(DrillDown, TheWindowsEndWithTheRunAndAFailureLeavesTheScreenAsItWas) {
  auto& s = Show();
  // An ASSERT inside a lambda leaves only the lambda, so after a failure here the test itself goes
  // on.
  const auto open_both = [&] {
    DoubleClick(ViewIndex("P1", "M", 3, "NOME"));
    s.DBGrid1->setCurrentIndex(ViewIndex("P1", "M", 3, "DEVOLUCAO"));
    QTest::keyClick(s.DBGrid1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_NE(Open<ProductMatrixWindow>("GradeProduto"), nullptr);
    ASSERT_NE(Open<DocumentsWindow>("Documentos"), nullptr);
  };
  ProcessAllTypes(true);
  open_both();
  QTest::mouseClick(s.CheckBox1, Qt::LeftButton);  // a change of choice
  EXPECT_EQ(Open<ProductMatrixWindow>("GradeProduto"), nullptr);
  EXPECT_EQ(Open<DocumentsWindow>("Documentos"), nullptr);
  ProcessAllTypes(true);
  open_both();
  QTest::mouseClick(s.BitBtn1, Qt::LeftButton);  // another run
  // Checked before the run is waited for: the windows must go when a run starts, not when it has
  // finished.
  EXPECT_EQ(Open<ProductMatrixWindow>("GradeProduto"), nullptr);
  EXPECT_EQ(Open<DocumentsWindow>("Documentos"), nullptr);
  WaitForRunEnd();

  // The branch gone after the run: the run's message, no window, the grid
  // as it was.
  const auto rows = s.cds3.RecordCount();
  const fs::path away = Data().branch_path.string() + ".away";
  // The documents are read from the branch when they are asked for, so with its file moved away
  // the connection fails although the run itself succeeded.
  fs::rename(Data().branch_path, away);
  s.DBGrid1->setCurrentIndex(ViewIndex("P1", "M", 3, "ORC_VENDA"));
  QTest::keyClick(s.DBGrid1, Qt::Key_Return, Qt::ControlModifier);
  // The file goes back before any check, since a failed ASSERT would leave the test and the other
  // tests share this database. It also relies on the key press returning only after the connection
  // attempt is over.
  fs::rename(away, Data().branch_path);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  // rfind from position 0 tests how the message starts. What follows the blank line is left
  // unchecked.
  EXPECT_EQ(
      dialogs_.entries[0].text.rfind("Não foi possível conectar na base de dados.\r\n\r\n", 0), 0u)
      << dialogs_.entries[0].text;
  EXPECT_EQ(Open<DocumentsWindow>("Documentos"), nullptr);
  EXPECT_EQ(s.cds3.RecordCount(), rows);
  // The failed attempt must not leave the connection marked open, and the quantity total on the
  // screen must still be that of the run.
  EXPECT_FALSE(dados_->IBDatabase1.Connected());
  EXPECT_NE(s.qtd->text().toStdString(), "0");
}

}  // namespace
}  // namespace screentest
