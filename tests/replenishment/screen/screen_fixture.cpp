/*
 * Gives each test a folder, settings and a live screen, which the helpers then drive with real
 * mouse clicks. SetUp chooses the settings, Show builds the data module and the screen on them,
 * and the run helpers work on that screen, so Show has to come first. The databases outlive the
 * tests; the folder, data module and screen belong to one test.
 */
#include "screen_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "file_text.h"
#include "platform/env/settings.h"
#include "replenishment_fixtures.h"

namespace screentest {

namespace fs = std::filesystem;

// The static local builds the databases on the first call; later tests in the same process reuse
// them.
const Databases& ScreenTest::Shared() {
  static const Databases dbs = [] {
    Databases d;
    d.store_connection =
        testsupport::CreateDatabase(
            "screen_store",
            fixtures::With(fixtures::StoreData(),
                           {testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7))}))
            .connection;
    d.bare_store_connection =
        testsupport::CreateDatabase("screen_store_bare", fixtures::StoreData()).connection;
    const auto branch = testsupport::CreateDatabase("screen_branch", fixtures::BranchData());
    d.branch_path = branch.path.string();
    // Branches 3 and 7 share one database file and differ only in number and name. Their 4217
    // matches the number scrambled into the store.
    d.directory_dsn =
        testsupport::CreateBranchDirectory(
            "ScreenDir", {{4217, 3, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                           d.branch_path, "Filial Centro"},
                          {4217, 7, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                           d.branch_path, "Filial Praia"}})
            .dsn;
    return d;
  }();
  return dbs;
}

void ScreenTest::SetUp() {
  dir_ = testsupport::FreshTestFolder("screen");
  fs::create_directories(dir_ / "windows" / "temp");
  UseSettings(Shared().store_connection, Shared().directory_dsn);
}

void ScreenTest::TearDown() {
  // The screen was built on *dados_, so it goes before the data module does.
  screen_.reset();
  dados_.reset();
}

void ScreenTest::UseSettings(const std::string& store_connection,
                             const std::string& directory_dsn) {
  env::Settings settings = testsupport::RunSettings(store_connection, directory_dsn);
  // Needs dir_ already set, which is why SetUp makes the folder first.
  settings.Set("folders", "windows", (dir_ / "windows").string());
  env::SetCurrentSettings(settings);
}

replenishment::TSimulaVenda& ScreenTest::Show() {
  // Replacing dados_ destroys the old data module, so the old screen must go first. References
  // from an earlier Show end here.
  screen_.reset();
  dados_ = std::make_unique<shell::TDados>();
  screen_ = std::make_unique<replenishment::TSimulaVenda>(
      *dados_, replenishment::ScreenFolders{dir_, dir_ / "windows"}, &dialogs_);
  // The offscreen platform's own display is 800 pixels wide; the tests see
  // a common desktop's unless they ask for another.
  screen_->SetDisplayArea(display_area_);
  screen_->show();
  QCoreApplication::processEvents();
  return *screen_;
}

void ScreenTest::ProcessMarch(bool deduct) {
  StartMarch(deduct);
  WaitForRunEnd();
}

void ScreenTest::StartMarch(bool deduct) {
  auto& s = *screen_;
  s.dt1->setDate(QDate(2024, 3, 1));
  s.dt2->setDate(QDate(2024, 3, 31));
  s.cds2.Set("empresa", 3);
  s.ShowChoices();
  // A click toggles, so it is sent only when the box differs from deduct.
  if (s.CheckBox1->isChecked() != deduct) QTest::mouseClick(s.CheckBox1, Qt::LeftButton);
  QTest::mouseClick(s.BitBtn1, Qt::LeftButton);
}

void ScreenTest::WaitForRunEnd() {
  // The run goes on a thread of its own; the screen takes its result over
  // once that thread has ended.
  QTRY_VERIFY_WITH_TIMEOUT(!screen_->RunGoing(), 60000);
  QCoreApplication::processEvents();
}

std::string ScreenTest::Slurp(const fs::path& p) const { return testsupport::Slurp(p); }

// Show hands dir_ to each screen, so a second Show finds what the first saved.
fs::path ScreenTest::SavedChoicesPath() const { return dir_ / "Dll_Reposicao_estoque_jan.cfg"; }

void ScreenTest::SaveShot(const std::string& name) {
  screen_->grab().save(QString::fromStdString((dir_ / (name + ".png")).string()));
}

}  // namespace screentest
