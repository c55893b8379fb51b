// The demo's data end to end: scripts/demo-data.sh on a new folder with a
// server of its own, the branch list read through the demo's settings and
// ODBC source, and the batch command's grids for the periods the demo shows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTableWidget>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data_module/UDatabase.h"
#include "directory/scrambled.h"
#include "directory/uquorin_param.h"
#include "file_text.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/drilldown/documents.h"
#include "replenishment/drilldown/product_matrix.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/choices.h"
#include "replenishment/run/computation.h"
#include "replenishment/screen/drilldown_windows.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Slurp;

// The day so many days before today, in a strftime format.
std::string Day(int days_ago, const char* format = "%d/%m/%Y") {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  // A day number below 1 is valid here, because mktime carries it into the month or year before.
  // On 3 May with days_ago 10, tm_mday becomes -7, which mktime turns into 23 April.
  day.tm_mday -= days_ago;
  day.tm_hour = 12;  // clear of any change of clocks
  std::mktime(&day);
  char buf[16];
  std::strftime(buf, sizeof buf, format, &day);
  return buf;
}

// One row of the batch command's --tsv output.
struct Row {
  // ParseGrid fills these fields by position from the first ten cells of a line, so their order
  // here has to stay the column order of the output.
  std::string codigo, nome, cor, tamanho;
  double vendido = 0, devolvido = 0, enviado = 0, enviar = 0, estoque = 0, possivel = 0;
};

// Drops the header line, splits the others at tabs and keeps those with at least ten cells. Grid
// hands it the standard output with the standard error after it, so a diagnostic line without that
// many tabs falls out here and is not taken for a row. An empty cell among the numbers counts as
// 0.
std::vector<Row> ParseGrid(const std::string& tsv) {
  std::vector<Row> rows;
  std::istringstream in(tsv);
  std::string line;
  std::getline(in, line);  // field names
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream cellin(line);
    for (std::string cell; std::getline(cellin, cell, '\t');) cells.push_back(cell);
    if (cells.size() < 10) continue;
    const auto num = [](const std::string& s) { return s.empty() ? 0.0 : std::stod(s); };
    rows.push_back({cells[0], cells[1], cells[2], cells[3], num(cells[4]), num(cells[5]),
                    num(cells[6]), num(cells[7]), num(cells[8]), num(cells[9])});
  }
  return rows;
}

// Gives each test a demo folder and a database server of its own. SetUp makes them through Build,
// which also fills config_; Grid and the tests then read from that folder, and TearDown stops the
// server and deletes the folder. A test may call Build again to play the next run of the demo on
// the same folder.
class DemoData : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rep-demo-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The builder reuses a folder that already holds data, as the second test shows, so anything
    // left under this name has to go first.
    fs::remove_all(dir_);
    Build();
  }

  void TearDown() override {
    // The builder was told to keep the server running, so it is stopped here, before the folder
    // with its databases is removed. gtest calls TearDown even when an ASSERT has ended the test
    // body early.
    Shell("'" REP_SCRIPTS_DIR "/firebird-server.sh' stop '" + (dir_ / "firebird").string() + "'");
    fs::remove_all(dir_);
  }

  // Runs the builder (leaving the server running) and takes the variables it
  // prints into this process, as scripts/demo.sh does.
  void Build() {
    const auto [code, out] = Shell("REPOSICAO_BIN='" REPOSICAO_BIN "' '" REP_SCRIPTS_DIR
                                   "/demo-data.sh' --keep-server '" +
                                   dir_.string() + "'");
    // A failure here returns from Build alone. Called from SetUp, it makes gtest skip the test
    // body and go on to TearDown; called from a test body, the lines after the call still run.
    ASSERT_EQ(code, 0) << out;
    std::istringstream in(Slurp(dir_ / "demo.env"));
    for (std::string line; std::getline(in, line);) {
      // Splits at the first equals sign, so a value may hold others: A=b=c sets A to b=c. A line
      // without one, even a blank line, fails the test. The last argument of setenv lets a second
      // Build replace the values of the first, and commands started later through Shell inherit
      // them.
      const auto eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    }
    // demo.env has to set this variable: getenv returns null for an unset name, and a std::string
    // cannot be made from null.
    config_ = std::getenv("REPOSICAO_CONFIG");
  }

  // Runs a command with its standard error after its output.
  std::pair<int, std::string> Shell(const std::string& command) {
    const fs::path err = fs::temp_directory_path() / ("rep-demo-err-" + std::to_string(getpid()));
    const fs::path out = fs::temp_directory_path() / ("rep-demo-out-" + std::to_string(getpid()));
    // In a list joined by &&, the added redirections belong to the last command, so for Grid they
    // catch the output of processar and not that of cd.
    const int status =
        std::system((command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
    std::string text = Slurp(out) + Slurp(err);
    fs::remove(out);
    fs::remove(err);
    // A shell that exited gives its exit code; one ended by a signal, or a failure of system
    // itself, gives -1, which no exit code can equal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  }

  // The batch command's grid in the demo's working folder.
  std::vector<Row> Grid(int branch, const std::string& start, const std::string& end,
                        const std::string& options = " --descontar --tipo 2") {
    const auto [code, out] =
        Shell("cd '" + (dir_ / "work").string() +
              "' && '" REPOSICAO_BIN "' processar --tsv --filial " + std::to_string(branch) +
              " --inicio " + start + " --fim " + end + options + " --config '" + config_ + "'");
    // ASSERT needs a function that returns void, so a failed command is recorded with EXPECT and
    // whatever it printed is still parsed.
    EXPECT_EQ(code, 0) << out;
    return ParseGrid(out);
  }

  fs::path dir_;
  std::string config_;
};

TEST_F(DemoData, ThreeBranchesAndFilledGridsForTheDemoPeriods) {
  // The branch list, as the screen reads it.
  env::SetCurrentSettings(env::Settings::LoadFile(config_));
  const env::Settings& settings = env::CurrentSettings();
  shell::TDados dados;
  directory::Tquorin_param holder(settings);
  memtable::Table cds1("cds1", directory::BranchListFields());
  std::string customer;
  ui::RecordingDialogs dialogs;
  const auto loaded = directory::LoadBranchList(
      dados.QueCon, holder, cds1, directory::ScrambleFactor(settings), customer, dialogs);
  ASSERT_EQ(loaded.kind, directory::BranchListOutcome::Kind::Loaded) << loaded.message;
  EXPECT_TRUE(dialogs.entries.empty());
  EXPECT_EQ(customer, "002718");
  // Going through stoi drops a line end from the port file, so the result can be compared with
  // porta as text.
  const std::string port = std::to_string(std::stoi(Slurp(dir_ / "firebird" / "port")));
  std::map<int, std::string> names;
  for (cds1.First(); !cds1.Eof(); cds1.Next()) {
    names[cds1.AsInteger("NUMERO")] = cds1.AsString("nome");
    EXPECT_EQ(cds1.AsString("ip"), "127.0.0.1");
    EXPECT_EQ(cds1.AsString("porta"), port);
    EXPECT_TRUE(fs::exists(cds1.AsString("arquivo"))) << cds1.AsString("arquivo");
  }
  EXPECT_EQ(names, (std::map<int, std::string>{{1, "Filial Campinas Centro"},
                                               {2, "Filial São Paulo Tatuapé"},
                                               {3, "Filial Ribeirão Preto"}}));

  // The sale types of the screen's list.
  dados.QueCon.ClearSql();
  dados.QueCon.AddSql("select CODIGO, DESCRICAO from TIPO_VENDA order by CODIGO");
  dados.QueCon.Open();
  std::vector<std::string> types;
  for (; !dados.QueCon.Eof(); dados.QueCon.Next()) {
    types.push_back(dados.QueCon.FieldByName("CODIGO").AsString() + " " +
                    dados.QueCon.FieldByName("DESCRICAO").AsString());
  }
  dados.QueCon.Close();
  EXPECT_EQ(types, (std::vector<std::string>{"1 VAREJO", "2 ATACADO", "3 CONSIGNADO"}));

  // Every branch, for the last 30 days and for yesterday to today: rows,
  // something to send, shortages in the head store.
  bool negative_stock = false, shipped = false, returned = false, nothing_left = false;
  for (const int branch : {1, 2, 3}) {
    for (const int days : {30, 1}) {
      SCOPED_TRACE("filial " + std::to_string(branch) + ", " + std::to_string(days) + " dias");
      const auto rows = Grid(branch, Day(days), Day(0));
      EXPECT_GE(rows.size(), days == 30 ? 200u : 10u);
      int to_send = 0, short_rows = 0;
      for (const Row& r : rows) {
        if (r.enviar > 0) ++to_send;
        // A row is short when it asks for more than the stock by over half a thousandth: 5 to send
        // with 5 in stock is not short, with 4 it is. The first condition matters for negative
        // stock, where 0 to send against -2 would otherwise count.
        if (r.enviar > 0 && r.enviar > r.estoque + 0.0005) ++short_rows;
        negative_stock |= r.estoque < 0;
        shipped |= r.enviado > 0;
        returned |= r.devolvido > 0;
        nothing_left |= r.enviar <= 0;
      }
      EXPECT_GT(to_send, 0);
      EXPECT_GT(short_rows, 0);
    }
  }
  EXPECT_TRUE(negative_stock);
  EXPECT_TRUE(shipped);
  EXPECT_TRUE(returned);
  EXPECT_TRUE(nothing_left);
}

TEST_F(DemoData, ReusedOnTheNextRunAndMovedAlongWithTheCalendar) {
  // The period read after the move lies two days later at both ends. A movement of 10 days ago,
  // moved forward two days, is then 8 days old, so both periods hold the same movements and the
  // rows can be compared one by one.
  const auto before = Grid(2, Day(10), Day(5));
  ASSERT_FALSE(before.empty());
  struct stat original {};
  ASSERT_EQ(stat((dir_ / "databases" / "loja.fdb").c_str(), &original), 0);

  // As if the data had been built two days ago: the next run moves the
  // movements forward two days instead of making the databases anew.
  std::string state = Slurp(dir_ / "state");
  const auto built = state.find("built=");
  ASSERT_NE(built, std::string::npos);
  // 6 is the length of built= and 10 that of a date with a four-digit year, so just the date is
  // replaced and the rest of the file stays as it was.
  state.replace(built + 6, 10, Day(2, "%Y-%m-%d"));
  // The unnamed stream is destroyed at the end of this statement, which writes the text out and
  // closes the file before Build reads it.
  std::ofstream(dir_ / "state", std::ios::trunc) << state;
  Build();
  struct stat reused {};
  ASSERT_EQ(stat((dir_ / "databases" / "loja.fdb").c_str(), &reused), 0);
  EXPECT_EQ(reused.st_ino, original.st_ino);
  const auto after = Grid(2, Day(8), Day(3));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].codigo, before[i].codigo);
    EXPECT_EQ(after[i].enviar, before[i].enviar);
    EXPECT_EQ(after[i].estoque, before[i].estoque);
  }

  // The server's port taken by someone else: the next start gets another
  // port, and the directory and the settings follow it.
  Shell("'" REP_SCRIPTS_DIR "/firebird-server.sh' stop '" + (dir_ / "firebird").string() + "'");
  // Read after the stop and before the next Build, while the file still names the port the server
  // last used.
  const int old_port = std::stoi(Slurp(dir_ / "firebird" / "port"));
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(old_port));
  const int one = 1;
  // Lets bind take the port although closed connections of the stopped server may still linger on
  // it.
  setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Listening matters besides binding: on Linux a port merely bound with SO_REUSEADDR can still be
  // bound by another socket with that option. The result is kept in a variable so that the socket
  // is closed before the check can end the test.
  const bool blocked = bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       listen(blocker, 1) == 0;
  Build();
  close(blocker);
  ASSERT_TRUE(blocked) << "port " << old_port;
  EXPECT_NE(std::stoi(Slurp(dir_ / "firebird" / "port")), old_port);
  // Grid names no port itself, so getting the rows back shows that the new port reached the
  // settings.
  EXPECT_EQ(Grid(2, Day(8), Day(3)).size(), before.size());
}

// The demo's product of most rows in branch 2 over the last 30 days, as the
// screen computes it: its matrix window against its grid rows (every cell,
// its colours, every total), and the documents behind each of its figures
// adding up to them.
TEST_F(DemoData, AProductsMatrixAndDocumentsAddUpToItsGridRows) {
  // The 0 keeps a platform already chosen in the environment. The variable has to be set before
  // QApplication is constructed, since that is when the platform plugin is loaded.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Ended with the test, before the process's own statics.
  int argc = 1;
  // QApplication keeps referring to argc and argv, so they are declared before it and outlive it.
  char name[] = "demo_data_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  env::SetCurrentSettings(env::Settings::LoadFile(config_));
  const env::Settings& settings = env::CurrentSettings();
  shell::TDados dados;
  directory::Tquorin_param holder(settings);
  memtable::Table cds1("cds1", directory::BranchListFields());
  memtable::Table cds3("cds3", replenishment::GridFields());
  std::string customer;
  ui::RecordingDialogs dialogs;
  ASSERT_EQ(directory::LoadBranchList(dados.QueCon, holder, cds1,
                                      directory::ScrambleFactor(settings), customer, dialogs)
                .kind,
            directory::BranchListOutcome::Kind::Loaded);
  replenishment::ProcessChoices choices;
  choices.branch_number = 2;
  choices.branch_name_shown = replenishment::ChooseBranch(cds1, 2);
  const auto day = [](int days_ago) {
    const auto d = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) -
                   std::chrono::days{days_ago};
    return env::Date{d};
  };
  choices.start = day(30);
  choices.end = day(0);
  choices.deduct_shipped = true;
  replenishment::GridSummary summary;
  replenishment::ProcessContext context{cds1, cds3, dados, dialogs, dir_ / "work"};
  ASSERT_EQ(replenishment::Processar(choices, context, summary),
            replenishment::ProcessOutcome::Computed);

  std::map<std::string, int> rows_of;
  for (cds3.First(); !cds3.Eof(); cds3.Next()) ++rows_of[cds3.AsString("CODIGO")];
  // Among products with equally many rows max_element returns the first, which is the lowest code
  // in text order, as the map is sorted.
  const auto most =
      std::max_element(rows_of.begin(), rows_of.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  ASSERT_NE(most, rows_of.end());
  ASSERT_GE(most->second, 6);
  const std::string product = most->first;
  SCOPED_TRACE(product);

  const auto matrix = replenishment::BuildProductMatrix(cds3, product);
  replenishment::ProductMatrixWindow window(matrix, replenishment::CaptionOf(choices), nullptr);
  QTableWidget* t = window.Table();
  replenishment::GridModel model(cds3);
  const int first = replenishment::ProductMatrixWindow::kFirstSizeColumn;
  std::map<std::string, int> size_column, colour_row;
  // Column 0 names the colour, the sizes start at kFirstSizeColumn and the last column holds the
  // totals, hence c + 1. Rows come in pairs, ENVIAR above POSSIV, with a pair of totals at the
  // bottom: two colours make 6 rows, so the row loop visits 0 and 2, and rows 4 and 5 are the
  // totals.
  for (int c = first; c + 1 < t->columnCount(); ++c) {
    size_column[t->horizontalHeaderItem(c)->text().toStdString()] = c;
  }
  for (int r = 0; r + 2 < t->rowCount(); r += 2)
    colour_row[t->item(r, 0)->text().toStdString()] = r;
  std::map<int, double> row_enviar, row_possiv, column_enviar, column_possiv;
  double enviar_total = 0, possiv_total = 0;
  int cells = 0;
  const auto quantity = [](double v) {
    return QString::fromStdString(ui::FormatFloat(replenishment::kQuantityPicture, v));
  };
  for (int g = 0; g < model.rowCount(); ++g) {
    const auto row = static_cast<std::size_t>(g);
    // Returns the field's variant, not a text, so each std::get has to name the type stored;
    // another type throws and fails the test.
    const auto text = [&](const char* f) { return cds3.ValueAt(row, cds3.FieldIndex(f)); };
    if (text("CODIGO") != memtable::Value{product}) continue;
    ++cells;
    const int r = colour_row.at(std::get<std::string>(text("NOME_COR")));
    const int c = size_column.at(std::get<std::string>(text("TAMANHO")));
    // 7 and 9 are the model's columns for ENVIAR and POSSIV, the same positions ParseGrid reads
    // them from.
    const QModelIndex enviar = model.index(g, 7), possiv = model.index(g, 9);
    EXPECT_EQ(t->item(r, c)->text(), enviar.data().toString());
    EXPECT_EQ(t->item(r + 1, c)->text(), possiv.data().toString());
    EXPECT_EQ(t->item(r, c)->foreground().color(), enviar.data(Qt::ForegroundRole).value<QColor>());
    EXPECT_EQ(t->item(r, c)->font().bold(), enviar.data(Qt::FontRole).value<QFont>().bold());
    const bool short_stock =
        enviar.data(replenishment::GridModel::kBackgroundReplacedRole).toBool();
    // The upper cell has a background just when the grid replaced its own for a shortage, while
    // the lower cell is compared with the grid's colour in either case.
    EXPECT_EQ(t->item(r, c)->background().style() != Qt::NoBrush, short_stock);
    if (short_stock) {
      EXPECT_EQ(t->item(r, c)->background().color(),
                enviar.data(Qt::BackgroundRole).value<QColor>());
    }
    EXPECT_EQ(t->item(r + 1, c)->background().color(),
              possiv.data(Qt::BackgroundRole).value<QColor>());
    const double e = std::get<double>(text("ENVIAR")), p = std::get<double>(text("POSSIV"));
    row_enviar[r] += e;
    row_possiv[r] += p;
    column_enviar[c] += e;
    column_possiv[c] += p;
    enviar_total += e;
    possiv_total += p;

    // The documents behind its figures.
    const replenishment::DocumentKey key{product, std::get<std::string>(text("TAMANHO")),
                                         std::get<std::int32_t>(text("COR"))};
    for (const auto column :
         {replenishment::DocumentColumn::Sales, replenishment::DocumentColumn::Returns,
          replenishment::DocumentColumn::Shipments}) {
      const double figure = std::get<double>(text(replenishment::FieldOf(column)));
      const auto list =
          replenishment::ReadDocuments(dados, dialogs, {choices, summary}, column, key, figure);
      ASSERT_TRUE(list.read);
      // The tolerance allows for rounding when the quantities of several documents are added as
      // doubles.
      EXPECT_NEAR(list.total, figure, 1e-9) << replenishment::FieldOf(column) << ' ' << key.size;
      EXPECT_TRUE(std::is_sorted(list.documents.begin(), list.documents.end(),
                                 [](const auto& a, const auto& b) { return a.date < b.date; }));
    }
  }
  EXPECT_EQ(cells, most->second);
  const int total_column = t->columnCount() - 1, total_row = t->rowCount() - 2;
  for (const auto& [r, v] : row_enviar) {
    EXPECT_EQ(t->item(r, total_column)->text(), quantity(v));
    EXPECT_EQ(t->item(r + 1, total_column)->text(), quantity(row_possiv[r]));
  }
  for (const auto& [c, v] : column_enviar) {
    EXPECT_EQ(t->item(total_row, c)->text(), quantity(v));
    EXPECT_EQ(t->item(total_row + 1, c)->text(), quantity(column_possiv[c]));
  }
  EXPECT_EQ(t->item(total_row, total_column)->text(), quantity(enviar_total));
  EXPECT_EQ(t->item(total_row + 1, total_column)->text(), quantity(possiv_total));
  // Neither Processar nor ReadDocuments may leave this connection open.
  EXPECT_FALSE(dados.IBDatabase1.Connected());
}

}  // namespace
