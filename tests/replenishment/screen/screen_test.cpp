// The screen as a user meets it, on the offscreen platform and real
// databases: preparation and saved choices, the choice-changed rule, the
// grid's colouring and the ways of closing.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "db_fixtures.h"
#include "platform/env/encoding.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using Kind = ui::RecordingDialogs::Entry::Kind;

// Binary mode keeps CR LF and lone LF bytes as the test gives them. The temporary stream closes at
// the end of the statement, so the file is complete before a following Show reads it.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST_F(ScreenTest, StartWithoutSavedChoices) {
  auto& s = Show();
  SaveShot("start");
  // The streamed text is evaluated only when the expectation fails, and then there is at least one
  // entry, so the index 0 is valid.
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  EXPECT_EQ(s.windowTitle().toStdString(), "Reposição de Estoque");
  // At least 1044 x 614, wider for the grid's columns on a display
  // with room (ScreenRoom).
  EXPECT_GE(s.width(), 1044);
  EXPECT_EQ(s.height(), 614);
  EXPECT_EQ(s.CustomerNumber(), "4217");
  ASSERT_EQ(s.DBLookupComboBox1->count(), 2);
  EXPECT_EQ(s.DBLookupComboBox1->itemText(1).toStdString(), "Filial Praia");
  EXPECT_EQ(s.DBEdit1->text().toStdString(), "");
  EXPECT_EQ(s.DBLookupComboBox1->currentText().toStdString(), "");
  EXPECT_EQ(s.DBEdit2->text().toStdString(), "2");
  EXPECT_EQ(s.DBLookupComboBox2->currentText().toStdString(), "ATACADO");
  EXPECT_FALSE(s.CheckBox1->isChecked());
  // With nothing saved the period runs from yesterday to today, and the sale type defaults to 2
  // while the branch stays empty.
  EXPECT_EQ(s.dt2->date(), QDate::currentDate());
  EXPECT_EQ(s.dt1->date(), QDate::currentDate().addDays(-1));
  EXPECT_FALSE(s.cds3.Active());
  EXPECT_EQ(s.qtd->text().toStdString(), "0");
}

// Writes a choices file, shows the screen and compares the boxes. Line one gives the branch by its
// digits, line two the tick, line three the sale type and line six the pending option. A tick
// needs a capital S as the first character of its line.
TEST_F(ScreenTest, SavedChoicesAreRestoredAsTheirDigitsSay) {
  struct Case {
    const char* file;  // bytes of the settings file
    const char* branch_text;
    const char* branch_name;
    bool ticked;
    const char* type_text;
    bool pending = false;  // "Descontar orçamentos pendentes", the sixth line
  };
  // Traced for the mixed line: the digits of "a0b7" are 0 and 7, shown as "07", which finds Filial
  // Praia; the file has no third line, so the sale type falls back to 2. Codes without a match, 44
  // and 9, stay in their boxes, and the branch name is then empty.
  const Case cases[] = {
      {"3\r\nS\r\n1\r\n", "03", "Filial Centro", true, "1"},
      {"3\r\nN\r\n1\r\nN\r\n30\r\nS\r\n", "03", "Filial Centro", false, "1", true},
      {"3\r\nS\r\n1\r\nN\r\n30\r\ns\r\n", "03", "Filial Centro", true, "1", false},
      {"a0b7\r\nS\r\n", "07", "Filial Praia", true, "2"},    // digits of a mixed line
      {"sem\r\ns\r\n\r\n", "", "", false, "2"},              // no digits; lower case
      {"03\r\n S\r\n1", "03", "Filial Centro", false, "1"},  // a blank before the S
      {"3", "03", "Filial Centro", false, "2"},              // fewer than three lines
      {"44\r\nS\r\n9\r\n", "44", "", true, "9"},             // no such branch or type
      {"3\nS\n1\n", "03", "Filial Centro", true, "1"},       // LF alone ends a line too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(SavedChoicesPath(), c.file);
    auto& s = Show();
    EXPECT_TRUE(dialogs_.entries.empty());
    EXPECT_EQ(s.DBEdit1->text().toStdString(), c.branch_text);
    EXPECT_EQ(s.DBLookupComboBox1->currentText().toStdString(), c.branch_name);
    EXPECT_EQ(s.CheckBox1->isChecked(), c.ticked);
    EXPECT_EQ(s.DBEdit2->text().toStdString(), c.type_text);
    EXPECT_EQ(s.CheckBox6->isChecked(), c.pending);
    // Closing saves the boxes over the case's file, so each case has to write its own bytes before
    // the next Show.
    s.close();
  }
}

// Goes round twice: choices are entered by mouse and keyboard, saved by close, restored by the
// next Show, then saved again with an empty sale type.
TEST_F(ScreenTest, CloseSavesWhatTheBoxesShowAndTheNextShowRestoresIt) {
  auto& s = Show();
  QTest::mouseClick(s.CheckBox1, Qt::LeftButton);
  QTest::mouseClick(s.CheckBox6, Qt::LeftButton);
  // Emptied first because the box starts with the default 2, and the typed 1 must stand alone to
  // select VAREJO.
  s.DBEdit2->clear();
  QTest::mouseClick(s.DBEdit2, Qt::LeftButton);
  QTest::keyClicks(s.DBEdit2, "1");
  EXPECT_EQ(s.DBLookupComboBox2->currentText().toStdString(), "VAREJO");
  QTest::mouseClick(s.DBEdit1, Qt::LeftButton);
  QTest::keyClicks(s.DBEdit1, "7");
  EXPECT_EQ(s.DBLookupComboBox1->currentText().toStdString(), "Filial Praia");
  s.close();
  EXPECT_FALSE(s.isVisible());
  // The box with the focus shows what was typed.
  EXPECT_EQ(Slurp(SavedChoicesPath()), "7\r\nS\r\n1\r\nN\r\n30\r\nS\r\n");

  // The raw "7" in the file comes back as "07", and the second save below writes that two-digit
  // form because nothing is typed into the box this time.
  auto& again = Show();
  EXPECT_EQ(again.DBEdit1->text().toStdString(), "07");
  EXPECT_TRUE(again.CheckBox1->isChecked());
  EXPECT_TRUE(again.CheckBox6->isChecked());
  EXPECT_EQ(again.DBLookupComboBox2->currentText().toStdString(), "VAREJO");
  // An empty sale type is saved empty and restored as the default 2.
  again.DBEdit2->clear();
  again.close();
  EXPECT_EQ(Slurp(SavedChoicesPath()), "07\r\nS\r\n\r\nN\r\n30\r\nS\r\n");
  EXPECT_EQ(Show().DBEdit2->text().toStdString(), "2");
}

// When preparation fails with a known message, the screen still appears, then Timer1 closes it.
// That close must leave the choices file alone, since the boxes were not filled from it.
TEST_F(ScreenTest, AFailedStartShowsItsMessageClosesByItselfAndKeepsTheSavedChoices) {
  struct Case {
    const char* what;
    std::string store;
    std::string dsn;
    const char* message;
  };
  const Case cases[] = {
      {"no customer number", Shared().bare_store_connection, Shared().directory_dsn,
       "Número de aluguel não configurado."},
      {"unreachable directory", Shared().store_connection, "NoSuchSource",
       "Não foi possível conectar na base de dados da Internet para ter acesso as filiais."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(SavedChoicesPath(), "3\r\nS\r\n1\r\n");
    UseSettings(c.store, c.dsn);
    dialogs_.entries.clear();
    auto& s = Show();
    // ASSERT rather than EXPECT, so that the test stops here instead of indexing an empty list.
    ASSERT_EQ(dialogs_.entries.size(), 1u);
    EXPECT_EQ(dialogs_.entries[0].kind, Kind::Message);
    EXPECT_EQ(dialogs_.entries[0].text, c.message);
    EXPECT_TRUE(s.isVisible());
    // The timer can fire only when events are handled, so it is still pending here; the wait below
    // runs the event loop and lets it close the screen.
    EXPECT_TRUE(s.Timer1->isActive());
    EXPECT_EQ(s.Timer1->interval(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(!s.isVisible(), 2000);
    // The bytes tell whether a save took place: a normal close after restoring this file would
    // write the branch as "03", not "3".
    EXPECT_EQ(Slurp(SavedChoicesPath()), "3\r\nS\r\n1\r\n");
  }
}

// Unlike a failed preparation, an error here is reported as Kind::Error and does not start Timer1,
// so the user has to close the screen.
TEST_F(ScreenTest, AnErrorInTheShowStepIsShownAndTheScreenStaysOpen) {
  WriteBytes(SavedChoicesPath(), "3\r\nS\r\n1\r\n");
  // The server is the running test one, but the database path does not exist on it, so the attach
  // is refused instead of timing out.
  UseSettings("127.0.0.1/" + std::to_string(testsupport::FirebirdPort()) + ":/sem/loja.fdb",
              Shared().directory_dsn);
  auto& s = Show();
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].kind, Kind::Error);
  EXPECT_TRUE(s.isVisible());
  EXPECT_FALSE(s.Timer1->isActive());
  // Nothing was restored, so closing keeps the saved choices.
  s.close();
  EXPECT_FALSE(s.isVisible());
  EXPECT_EQ(Slurp(SavedChoicesPath()), "3\r\nS\r\n1\r\n");

  // A FIFO in place of the choices file is an error, never a hang.
  UseSettings(Shared().store_connection, Shared().directory_dsn);
  // mkfifo fails if the path already exists, so the regular file has to go first.
  fs::remove(SavedChoicesPath());
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
  // file's type therefore has to be found out without a blocking open.
  ASSERT_EQ(::mkfifo(SavedChoicesPath().c_str(), 0600), 0);
  dialogs_.entries.clear();
  auto& again = Show();
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].kind, Kind::Error);
  EXPECT_NE(dialogs_.entries[0].text.find("não é um arquivo comum"), std::string::npos)
      << dialogs_.entries[0].text;
  EXPECT_TRUE(again.isVisible());
}

TEST_F(ScreenTest, ProcessarFillsTheGridAndTheTotal) {
  auto& s = Show();
  // Taken before the run, while the label still reads "0"; the longer total must grow to the left.
  const int qtd_right = s.qtd->x() + s.qtd->width();
  ProcessMarch(true);
  ASSERT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  ASSERT_TRUE(s.cds3.Active());
  ASSERT_GT(s.cds3.RecordCount(), 0u);
  EXPECT_EQ(s.GridModelOf().rowCount(), static_cast<int>(s.cds3.RecordCount()));
  // The sum of POSSIV over the eight rows of March with sale type 2:
  // 3 + 2 + 5 + 3 + 1,5.
  EXPECT_EQ(s.qtd->text().toStdString(), "14,5");
  EXPECT_EQ(s.Summary().branch_cnpj, "11.111.111/0001-11");
  // qtd keeps its right edge.
  EXPECT_EQ(s.qtd->x() + s.qtd->width(), qtd_right);
  SaveShot("processed");
}

// Picks another entry of a lookup list with the keyboard, as a user does.
void PickAnother(QComboBox* box) {
  box->setFocus();
  // From no selection or the first entry it moves down, otherwise up, so the choice really changes
  // as long as the list has two entries.
  QTest::keyClick(box, box->currentIndex() <= 0 ? Qt::Key_Down : Qt::Key_Up);
}

// Uses one list of triggers twice: before a run, where cds3 must stay closed, and after a run,
// where it must stay open but lose its rows.
TEST_F(ScreenTest, EveryChoiceChangeEmptiesTheGridAfterARunAndNothingBefore) {
  auto& s = Show();
  // The order matters for the sale type: picking comes after typing 1 and moves to another entry,
  // so typing 1 in the second pass is a change again.
  const std::pair<const char*, std::function<void()>> triggers[] = {
      {"typing in DBEdit1", [&] { QTest::keyClicks(s.DBEdit1, "3"); }},
      {"picking a branch", [&] { PickAnother(s.DBLookupComboBox1); }},
      {"dt1", [&] { s.dt1->setDate(s.dt1->date().addDays(-1)); }},
      {"dt2", [&] { s.dt2->setDate(s.dt2->date().addDays(1)); }},
      {"ticking", [&] { QTest::mouseClick(s.CheckBox1, Qt::LeftButton); }},
      {"typing another sale type",
       [&] {
         s.DBEdit2->setFocus();
         // Selecting the old text makes the typed digit replace it instead of being added to it.
         s.DBEdit2->selectAll();
         QTest::keyClicks(s.DBEdit2, "1");
       }},
      {"picking a sale type", [&] { PickAnother(s.DBLookupComboBox2); }},
  };
  for (const auto& [what, trigger] : triggers) {
    SCOPED_TRACE(what);
    trigger();
    EXPECT_FALSE(s.cds3.Active());  // not open before a run, and stays so
  }
  for (const auto& [what, trigger] : triggers) {
    SCOPED_TRACE(what);
    // Each trigger needs a run of its own, because the one before it has emptied the grid.
    ProcessMarch();
    // Without this, a run that gave no rows would let the checks for an empty grid pass.
    ASSERT_GT(s.cds3.RecordCount(), 0u);
    trigger();
    EXPECT_TRUE(s.cds3.Active());
    EXPECT_EQ(s.cds3.RecordCount(), 0u);
    EXPECT_EQ(s.GridModelOf().rowCount(), 0);
    EXPECT_EQ(s.qtd->text().toStdString(), "0");
  }
  // The sale type counts by its value: a click into its box, the same code
  // typed again or picked again from the list leaves the grid.
  s.DBEdit2->setFocus();
  s.DBEdit2->selectAll();
  // Sets the type to 2 before the run, so that the later entries of 2 repeat the value the run
  // used.
  QTest::keyClicks(s.DBEdit2, "2");
  ProcessMarch();
  const auto rows = s.cds3.RecordCount();
  ASSERT_GT(rows, 0u);
  QTest::mouseClick(s.DBEdit2, Qt::LeftButton);
  s.DBEdit2->selectAll();
  QTest::keyClicks(s.DBEdit2, "2");
  // Setting the index in code does not emit activated, which Qt keeps for a user's choice, so the
  // signal is emitted by hand. The item data holds the sale type's code.
  s.DBLookupComboBox2->setCurrentIndex(s.DBLookupComboBox2->findData(2));
  emit s.DBLookupComboBox2->activated(s.DBLookupComboBox2->currentIndex());
  EXPECT_EQ(s.cds3.RecordCount(), rows);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
}

// Fills cds3 by hand instead of running, checks the roles the model gives for each row, then
// samples painted pixels to see which background wins under the selection.
TEST_F(ScreenTest, GridColouringFromTheModelsRolesAndOnTheSelectedCell) {
  auto& s = Show();
  s.cds3.CreateDataSet();
  struct Row {
    // A default-constructed Value stands for an empty field, which the rows below use for both
    // columns.
    memtable::Value enviar, estoque;
    bool bold;
    unsigned text;  // colour number
    bool short_stock;
  };
  // ENVIAR is bold only above zero. Stock is short when a positive ENVIAR exceeds ESTOQUE by more
  // than the tolerance: 10 against 9.9996 differs by 0.0004 and passes, against 9.999 by 0.001 and
  // is short. An empty ESTOQUE counts as zero, so 0.0005 passes and 0.0006 is short. ENVIAR of -2
  // is not short even against -5.
  const Row rows[] = {
      {10.0, 9.9996, true, 0, false},
      {10.0, 9.999, true, 0, true},
      {10.0, -1.0, true, 0, true},
      {0.0, 0.0, false, 12632256, false},
      {-2.0, -5.0, false, 12632256, false},
      {memtable::Value{}, -5.0, false, 12632256, false},
      {0.0005, memtable::Value{}, true, 0, false},
      {0.0006, memtable::Value{}, true, 0, true},
  };
  for (const Row& r : rows) {
    s.cds3.Append();
    s.cds3.Set("CODIGO", std::string("P1"));
    s.cds3.Set("ENVIAR", r.enviar);
    s.cds3.Set("ESTOQUE", r.estoque);
    s.cds3.Set("POSSIV", 1.5);
    s.cds3.Post();
  }
  auto& model = s.GridModelOf();
  // The rows went straight into cds3, so the model has to take them in before its count and cells
  // are checked.
  model.ShowAppendedRows();
  ASSERT_EQ(model.rowCount(), static_cast<int>(std::size(rows)));
  const int enviar = 7, estoque = 8, possiv = 9;
  using replenishment::ColourNumber;
  for (int i = 0; i < model.rowCount(); ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i];
    const QModelIndex cell = model.index(i, enviar);
    EXPECT_EQ(cell.data(Qt::FontRole).value<QFont>().bold(), r.bold);
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), ColourNumber(r.text));
    // This role marks a background that must survive selection. POSSIV also has a background of
    // its own but answers false, so the selection's colour covers it.
    EXPECT_EQ(cell.data(replenishment::GridModel::kBackgroundReplacedRole).toBool(), r.short_stock);
    if (r.short_stock) {
      EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), ColourNumber(12895487));
    } else {
      // An invalid value means the model leaves the background to the view.
      EXPECT_FALSE(cell.data(Qt::BackgroundRole).isValid());
    }
    const QModelIndex p = model.index(i, possiv);
    EXPECT_TRUE(p.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(p.data(Qt::BackgroundRole).value<QColor>(), ColourNumber(12582911));
    EXPECT_FALSE(p.data(replenishment::GridModel::kBackgroundReplacedRole).toBool());
    const QModelIndex e = model.index(i, estoque);
    // The short-stock rule marks ENVIAR alone; ESTOQUE stays plain in the short rows too.
    EXPECT_FALSE(e.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(e.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
  }
  EXPECT_EQ(model.index(0, possiv).data().toString().toStdString(), "1,5");
  EXPECT_EQ(model.headerData(possiv, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
            "Saldo à Enviar");
  EXPECT_EQ(model.headerData(estoque, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
            QColor(128, 0, 0));

  // The selected cell: a short-stock ENVIAR keeps its colour under the
  // selection; POSSIV shows the selection's.
  // DBGrid1 shows the view over the model; unsorted, its rows are cds3's.
  auto& shown = s.GridViewOf();
  // Makes the cell current, paints the viewport into an image and reads a pixel just inside the
  // left edge at mid-height. Focus comes first because a view without it may paint its selection
  // in another palette colour.
  const auto background_of = [&](int row, int column) {
    s.DBGrid1->setFocus();
    s.DBGrid1->setCurrentIndex(shown.index(row, column));
    const QRect r = s.DBGrid1->visualRect(shown.index(row, column));
    return s.DBGrid1->viewport()->grab().toImage().pixelColor(r.left() + 2, r.center().y());
  };
  // The style shades the selection slightly.
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
  };
  EXPECT_TRUE(near(background_of(1, enviar), ColourNumber(12895487)));
  EXPECT_TRUE(near(background_of(2, possiv), s.DBGrid1->palette().color(QPalette::Highlight)));
  s.DBGrid1->clearSelection();
  // clearSelection leaves the current index in place, so that is reset too before an unselected
  // cell is sampled. With no selection shading, the colour must then match exactly.
  s.DBGrid1->setCurrentIndex({});
  EXPECT_EQ(s.DBGrid1->viewport()->grab().toImage().pixelColor(
                s.DBGrid1->visualRect(shown.index(3, possiv)).left() + 2,
                s.DBGrid1->visualRect(shown.index(3, possiv)).center().y()),
            ColourNumber(12582911));
}

TEST_F(ScreenTest, EveryWayOfClosingRunsTheCloseStepOnce) {
  // The timer is started directly, which covers the way a failed start closes the screen without
  // needing a failure.
  const std::pair<const char*, std::function<void(replenishment::TSimulaVenda&)>> ways[] = {
      {"Sair", [](auto& s) { QTest::mouseClick(s.BitBtn2, Qt::LeftButton); }},
      {"close box", [](auto& s) { s.close(); }},
      {"Escape", [](auto& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
      {"timer", [](auto& s) { s.Timer1->start(); }},
  };
  for (const auto& [what, close] : ways) {
    SCOPED_TRACE(what);
    // Removed so that a file found after closing can only come from this close.
    fs::remove(SavedChoicesPath());
    auto& s = Show();
    close(s);
    // Waits because the timer's close comes only through the event loop; the other ways pass at
    // once if the screen is already hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!s.isVisible(), 2000);
    EXPECT_FALSE(s.cds1.Active());
    EXPECT_FALSE(s.Table1.Active());
    // An empty branch, N for the unticked box and the default type 2. The file has three lines
    // here, and six when CheckBox6 is ticked.
    EXPECT_EQ(Slurp(SavedChoicesPath()), "\r\nN\r\n2\r\n");
    // A second close does not run the step again.
    fs::remove(SavedChoicesPath());
    // Qt sends a close event to a hidden widget as well, so the screen itself has to remember that
    // the step is done.
    s.close();
    EXPECT_FALSE(fs::exists(SavedChoicesPath()));
  }
}

// A failed save must refuse the close and must not count as the step having run, or the retry at
// the end would write no file.
TEST_F(ScreenTest, ACloseStepThatCannotSaveKeepsTheScreenOpen) {
  auto& s = Show();
  fs::create_directories(SavedChoicesPath());  // a folder where the file goes
  s.close();
  EXPECT_TRUE(s.isVisible());
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].kind, Kind::Error);
  EXPECT_NE(dialogs_.entries[0].text.find("Dll_Reposicao_estoque_jan.cfg"), std::string::npos);
  // Removes the folder, which is empty, and so frees the path for the second attempt.
  fs::remove(SavedChoicesPath());
  s.close();
  EXPECT_FALSE(s.isVisible());
  EXPECT_EQ(Slurp(SavedChoicesPath()), "\r\nN\r\n2\r\n");
}

}  // namespace
}  // namespace screentest
