// "Excel Resumido" and "Excel Completo" from the screen into real workbook
// files, read back by a second program: their names, what the screen says
// when no viewer opens them, and how they print.
#include <QPushButton>
#include <QTest>

#include "platform/env/settings.h"
#include "replenishment/grid/grid_model.h"
#include "screen_fixture.h"
#include "workbook_reader.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using Kind = ui::RecordingDialogs::Entry::Kind;

// Whether name ends with " - dd-mm-yyyy hh.nn.ss.xlsx".
bool EndsWithTime(const std::string& name) {
  const std::string form = " - 00-00-0000 00.00.00.xlsx";
  if (name.size() < form.size()) return false;
  const std::string tail = name.substr(name.size() - form.size());
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = tail[i] >= '0' && tail[i] <= '9';
    if (form[i] == '0' ? !digit : tail[i] != form[i]) return false;
  }
  return true;
}

class ScreenWorkbooks : public ScreenTest {
 protected:
  void UseViewer(const std::string& viewer) {
    env::Settings settings = env::CurrentSettings();
    settings.Set("spreadsheet", "folder", (dir_ / "planilhas").string());
    settings.Set("spreadsheet", "viewer", viewer);
    env::SetCurrentSettings(settings);
  }
  // The one workbook in the folder whose name starts with prefix.
  fs::path Written(const std::string& prefix) const {
    fs::path found;
    for (const auto& e : fs::directory_iterator(dir_ / "planilhas")) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) {
        EXPECT_TRUE(found.empty()) << "two workbooks named " << prefix;
        found = e.path();
      }
    }
    return found;
  }
};

TEST_F(ScreenWorkbooks, EachReportIsNamedAfterItselfAndItsBranchAndPrintsOnPagesOneWide) {
  UseViewer("none");
  auto& s = Show();
  // Shipments deducted of a named type: the long subtitle.
  ProcessMarch(true);
  const int rows = s.GridModelOf().rowCount();
  ASSERT_GT(rows, 1);
  QTest::mouseClick(s.BitBtn3, Qt::LeftButton);
  QTest::mouseClick(s.BitBtn4, Qt::LeftButton);

  struct Report {
    const char* name;
    const char* last_column;
    const char* last_caption;
  } reports[] = {{"Resumido", "G", "Localização"}, {"Completo", "M", "Cobertura"}};
  ASSERT_EQ(dialogs_.entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Report& r = reports[i];
    SCOPED_TRACE(r.name);
    const fs::path file =
        Written(std::string("Reposição de Estoque - ") + r.name + " - 03 Filial Centro - ");
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(EndsWithTime(file.filename().string())) << file;
    // No viewer: the screen says where the workbook is.
    EXPECT_EQ(dialogs_.entries[i].kind, Kind::Message);
    EXPECT_EQ(dialogs_.entries[i].text, "A planilha foi gravada em \"" + file.string() + "\".");

    const testsupport::ReadWorkbook wb = testsupport::ReadBack(file, dir_);
    ASSERT_EQ(wb.error, "");
    EXPECT_EQ(wb["B1"].value, "Reposição de Estoque");
    EXPECT_EQ(wb["A4"].value, "Código");
    EXPECT_EQ(wb[std::string(r.last_column) + "4"].value, r.last_caption);
    EXPECT_EQ(wb["A4"].left, "thin");
    EXPECT_EQ(wb["A5"].fill, "FFEBEBEB");
    // Every row of the short one has something to send, so it may be shorter.
    const int last = 4 + (i == 1 ? rows : 0);
    const std::string range = "A4:" + std::string(r.last_column);
    EXPECT_EQ(wb.sheet.at("orientation"), "landscape");
    EXPECT_EQ(wb.sheet.at("fit_to_page"), "True");
    EXPECT_EQ(wb.sheet.at("fit_width"), "1");
    EXPECT_EQ(wb.sheet.at("fit_height"), "0");
    EXPECT_EQ(wb.sheet.at("print_title_rows"), "$1:$4");
    EXPECT_EQ(wb.sheet.at("freeze_panes"), "A5");
    // A4 paper, pages counted in the footer.
    EXPECT_EQ(wb.sheet.at("paper"), "9");
    EXPECT_EQ(wb.sheet.at("footer"), "Página &P de &N");
    // The subtitle wraps over B2 up to the column before the time, in a row
    // high enough for its lines: nothing prints over the time, nothing is
    // lost.
    const std::string before_time(1, static_cast<char>(r.last_column[0] - 1));
    EXPECT_EQ(wb.sheet.at("merged"), "B2:" + before_time + "2");
    EXPECT_EQ(wb.sheet.at("wrapped"), "B2");
    EXPECT_EQ(wb.sheet.at("heights").rfind("2:", 0), 0u) << wb.sheet.at("heights");
    EXPECT_NE(wb[std::string(r.last_column) + "2"].value, "");  // the time stays
    EXPECT_NE(wb["B2"].value.find("do tipo 2-ATACADO"), std::string::npos) << wb["B2"].value;
    const std::string filter = wb.sheet.at("auto_filter");
    EXPECT_EQ(filter.rfind(range, 0), 0u) << filter;
    if (i == 1) {
      EXPECT_EQ(filter, range + std::to_string(last));
    }
    // The filter ends at the last data row, with a value in it.
    const std::string last_row = filter.substr(range.size());
    EXPECT_NE(wb["A" + last_row].value, "");
    EXPECT_EQ(wb["A" + std::to_string(std::stoi(last_row) + 1)].value, "");
  }
}

TEST_F(ScreenWorkbooks, AViewerThatCannotStartIsReportedInPortugueseWithThePath) {
  UseViewer((dir_ / "nao-existe").string());
  auto& s = Show();
  ProcessMarch();
  QTest::mouseClick(s.BitBtn4, Qt::LeftButton);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  const fs::path file = Written("Reposição de Estoque - Completo - 03 Filial Centro - ");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(dialogs_.entries[0].kind, Kind::Warning);
  EXPECT_EQ(dialogs_.entries[0].text, "A planilha foi gravada em \"" + file.string() +
                                          "\", mas não foi possível abri-la com \"" +
                                          (dir_ / "nao-existe").string() +
                                          "\": arquivo ou pasta inexistente");
}

}  // namespace
}  // namespace screentest
