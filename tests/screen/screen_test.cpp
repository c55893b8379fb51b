// The screen as a user meets it, on the offscreen platform and real
// databases: preparation and saved choices, the choice-changed rule, the
// grid's colouring and the ways of closing.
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

#include "db_fixtures.h"
#include "platform/env/encoding.h"
#include "replenishment/grid_model.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using Kind = ui::RecordingDialogs::Entry::Kind;

// Opens in binary mode so that CR LF and a lone LF reach the disk exactly as the test spells them.
// Any earlier content is replaced, and the temporary stream closes at the end of the statement, so
// the bytes are there for the Show() that follows.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Pins the defaults a start falls back on with no choices file: no branch, sale type 2, the box
// unticked, yesterday to today as the period, and a cds3 that stays closed until a run.
TEST_F(ScreenTest, StartWithoutSavedChoices) {
  auto& s = Show();
  SaveShot("start");
  // The text after << is evaluated only when the expectation fails, that is, when there is an
  // entry to index.
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  EXPECT_EQ(s.windowTitle().toStdString(), "Reposição de Estoque");
  EXPECT_EQ(s.size(), QSize(1044, 614));
  EXPECT_EQ(s.CustomerNumber(), "4217");
  ASSERT_EQ(s.DBLookupComboBox1->count(), 2);
  EXPECT_EQ(s.DBLookupComboBox1->itemText(1).toStdString(), "Filial Praia");
  EXPECT_EQ(s.DBEdit1->text().toStdString(), "");
  EXPECT_EQ(s.DBLookupComboBox1->currentText().toStdString(), "");
  EXPECT_EQ(s.DBEdit2->text().toStdString(), "2");
  EXPECT_EQ(s.DBLookupComboBox2->currentText().toStdString(), "ATACADO");
  EXPECT_FALSE(s.CheckBox1->isChecked());
  EXPECT_EQ(s.dt2->date(), QDate::currentDate());
  EXPECT_EQ(s.dt1->date(), QDate::currentDate().addDays(-1));
  EXPECT_FALSE(s.cds3.Active());
  EXPECT_EQ(s.qtd->text().toStdString(), "0");
}

// The file holds the branch, the tick and the sale type, one per line. The branch keeps only its
// digits and is shown with two: "3" gives "03", "a0b7" gives "07". The tick needs a line that is
// exactly "S". A missing or empty third line gives type 2. A code the lists do not know, such as
// 44, stays in its box with no name beside it.
TEST_F(ScreenTest, SavedChoicesAreRestoredAsTheirDigitsSay) {
  struct Case {
    const char* file;  // bytes of the settings file
    const char* branch_text;
    const char* branch_name;
    bool ticked;
    const char* type_text;
  };
  const Case cases[] = {
      {"3\r\nS\r\n1\r\n", "03", "Filial Centro", true, "1"},
      {"a0b7\r\nS\r\n", "07", "Filial Praia", true, "2"},    // digits of a mixed line
      {"sem\r\ns\r\n\r\n", "", "", false, "2"},              // no digits; lower case
      {"03\r\n S\r\n1", "03", "Filial Centro", false, "1"},  // a blank before the S
      {"3", "03", "Filial Centro", false, "2"},              // fewer than three lines
      {"44\r\nS\r\n9\r\n", "44", "", true, "9"},             // no such branch or type
      {"3\nS\n1\n", "03", "Filial Centro", true, "1"},       // LF alone ends a line too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Written before Show(), which is when the choices are read. The close that ends the previous
    // case may have rewritten the file, so each case puts its own bytes back.
    WriteBytes(SavedChoicesPath(), c.file);
    auto& s = Show();
    EXPECT_TRUE(dialogs_.entries.empty());
    EXPECT_EQ(s.DBEdit1->text().toStdString(), c.branch_text);
    EXPECT_EQ(s.DBLookupComboBox1->currentText().toStdString(), c.branch_name);
    EXPECT_EQ(s.CheckBox1->isChecked(), c.ticked);
    EXPECT_EQ(s.DBEdit2->text().toStdString(), c.type_text);
    s.close();
  }
}

TEST_F(ScreenTest, CloseSavesWhatTheBoxesShowAndTheNextShowRestoresIt) {
  auto& s = Show();
  QTest::mouseClick(s.CheckBox1, Qt::LeftButton);
  // Emptied first, or the typed 1 would join the default 2 already in the box.
  s.DBEdit2->clear();
  QTest::mouseClick(s.DBEdit2, Qt::LeftButton);
  QTest::keyClicks(s.DBEdit2, "1");
  EXPECT_EQ(s.DBLookupComboBox2->currentText().toStdString(), "VAREJO");
  // The branch is typed last so that DBEdit1 has the focus at the close. That is why the file gets
  // the bare "7", while the next showing, which formats the restored code, has "07".
  QTest::mouseClick(s.DBEdit1, Qt::LeftButton);
  QTest::keyClicks(s.DBEdit1, "7");
  EXPECT_EQ(s.DBLookupComboBox1->currentText().toStdString(), "Filial Praia");
  s.close();
  EXPECT_FALSE(s.isVisible());
  // The box with the focus shows what was typed.
  EXPECT_EQ(Slurp(SavedChoicesPath()), "7\r\nS\r\n1\r\n");

  auto& again = Show();
  EXPECT_EQ(again.DBEdit1->text().toStdString(), "07");
  EXPECT_TRUE(again.CheckBox1->isChecked());
  EXPECT_EQ(again.DBLookupComboBox2->currentText().toStdString(), "VAREJO");
  // An empty sale type is saved empty and restored as the default 2.
  again.DBEdit2->clear();
  again.close();
  // The third line is written even when it is empty, so the file keeps its three-line shape.
  EXPECT_EQ(Slurp(SavedChoicesPath()), "07\r\nS\r\n\r\n");
  EXPECT_EQ(Show().DBEdit2->text().toStdString(), "2");
}

// Covers failures the start step recognises: they come as a plain Message, and Timer1 then closes
// the screen. The saved bytes differ from what a screen with nothing restored would write
// ("\r\nN\r\n2\r\n"), so a save on this way out would show.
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
    // The recorder outlives each showing; without this the second case would also count the first
    // one's message.
    dialogs_.entries.clear();
    auto& s = Show();
    ASSERT_EQ(dialogs_.entries.size(), 1u);
    EXPECT_EQ(dialogs_.entries[0].kind, Kind::Message);
    EXPECT_EQ(dialogs_.entries[0].text, c.message);
    // Still visible here because the close hangs on Timer1, which cannot fire until events are
    // handled.
    EXPECT_TRUE(s.isVisible());
    EXPECT_TRUE(s.Timer1->isActive());
    EXPECT_EQ(s.Timer1->interval(), 100);
    // Runs the event loop while it waits, which lets the 100 ms timer fire; the 2 seconds are
    // slack for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(!s.isVisible(), 2000);
    EXPECT_EQ(Slurp(SavedChoicesPath()), "3\r\nS\r\n1\r\n");
  }
}

}  // namespace
}  // namespace screentest
