// The batch command end to end: real store, branch and central directory,
// the installed settings file, output and exit codes.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "host/import/quotation_import.h"
#include "replenishment_fixtures.h"
#include "workbook_reader.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::DataDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const auto store = testsupport::CreateDatabase(
        "cli_store",
        fixtures::With(fixtures::StoreData(),
                       {testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7))}));
    const auto branch = testsupport::CreateDatabase("cli_branch", fixtures::BranchData());
    const auto source = testsupport::CreateBranchDirectory(
        "CliDir", {{4217, 3, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                    branch.path.string(), "Filial Centro"}});
    std::string settings = testsupport::AliasSettingsText(store.connection, source.dsn);
    settings += "\n[database]\nuser = " + testsupport::FirebirdUser() +
                "\npassword = " + testsupport::FirebirdPassword() + "\n";
    temp_ = dir_ / "windows" / "temp";
    settings += "\n[folders]\nwindows = " + (dir_ / "windows").string() + "\n";
    config_ = dir_ / "reposicao.ini";
    testsupport::WriteSettingsFile(config_, settings);
  }

  // Runs the command in the test's folder (its working folder).
  Result Run(const std::string& args, const std::string& prefix = "") {
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    const std::string command = "cd '" + dir_.string() + "' && " + prefix + "'" REPOSICAO_BIN "' " +
                                args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  std::string Config() const { return " --config '" + config_.string() + "'"; }

  fs::path dir_;
  fs::path config_;
  fs::path temp_;  // the hand-off folder under the configured Windows folder
};

TEST_F(Cli, HelpListsTheSubcommands) {
  const Result r = Run("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("processar"), std::string::npos);
  EXPECT_NE(r.out.find("embaralhar"), std::string::npos);
  EXPECT_NE(r.out.find("excel"), std::string::npos);
  EXPECT_NE(r.out.find("orcamento"), std::string::npos);
}

TEST_F(Cli, ProcessarPrintsTheGridAndTheTotal) {
  const Result r =
      Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --descontar" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 10u) << r.out;  // titles, 8 rows, total
  EXPECT_EQ(lines.front().rfind("Código", 0), 0u) << lines.front();
  for (const char* title : {"Produto", "Nome da Cor", "TAM", "Orç.Venda", "Devolução", "Já Enviado",
                            "ENVIAR", "Estoque", "Saldo à Enviar"}) {
    EXPECT_NE(lines.front().find(title), std::string::npos) << title;
  }
  EXPECT_EQ(lines.back(), "Total: 12,5");
  // Numbers in the screen's format.
  const auto p5 = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("P5 ", 0) == 0; });
  ASSERT_NE(p5, lines.end());
  EXPECT_NE(p5->find("Cinto"), std::string::npos);
  EXPECT_NE(p5->find("2,5"), std::string::npos);
  EXPECT_NE(p5->find("0,75"), std::string::npos);
  EXPECT_NE(p5->find("1,5"), std::string::npos);
}

TEST_F(Cli, TsvForScripts) {
  const Result r =
      Run("processar --tsv --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "CODIGO\tNOME\tNOME_COR\tTAMANHO\tORC_VENDA\tDEVOLUCAO\tJA_ENVIADO\tENVIAR\tESTOQUE\t"
            "POSSIV");
  std::vector<std::string> rows(lines.begin() + 1, lines.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "C1\tCamiseta\tAzul\tp\t4\t1\t\t3\t10\t3",
                      "P1\tCamisa\tAzul\tM\t10\t3\t\t7\t2\t2",
                      "P1\tCamisa\tPreto\tM\t10\t3\t\t7\t3\t3",
                      "P1\tCamisa\tVermelho\tM\t10\t3\t\t7\t5\t5",
                      "P2\tCalça\tAzul\tG\t2\t5\t\t-3\t10\t0",
                      "P3\tMeia\tAzul\tU\t6\t0\t\t6\t-4\t0",
                      "P4\tBoné\tAzul\tU\t1\t0\t\t1\t0\t0",
                      "P5\tCinto\tAzul\tU\t2.5\t0.75\t\t1.75\t100\t1.75",
                  }));
}

TEST_F(Cli, MessagesGoToStandardErrorWithAFailingExitCode) {
  struct Case {
    std::string args;
    int code;
    std::string err_start;
  };
  const Case cases[] = {
      {"processar --filial 9 --inicio 01/03/2024 --fim 31/03/2024", 1,
       "Favor escolher uma base de dados válida.\n"},
      {"processar --filial 3 --inicio 01/04/2024 --fim 31/03/2024", 1,
       "Favor escolher um intervalo de datas válido.\n"},
      {"processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --descontar --tipo 99", 1,
       "Favor escolher um tipo válido ou deixar vazio.\n"},
      {"processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --descontar --tipo "
       "99999999999",
       1, "Favor escolher um tipo válido ou deixar vazio.\n"},
      {"processar --filial 3 --inicio 2024-03-01 --fim 31/03/2024", 2, "Data inválida"},
      {"processar --filial 3 --inicio 30/02/2024 --fim 31/03/2024", 2, "Data inválida"},
      {"processar --inicio 01/03/2024 --fim 31/03/2024", 2, "Falta a opção --filial."},
      {"processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --xyz", 2, "Opção desconhecida"},
      {"inexistente", 2, "Subcomando desconhecido"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args + Config());
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST_F(Cli, ConnectionFailureAndMissingCustomerNumber) {
  // The override file points at a port where nothing listens.
  std::ofstream(dir_ / "reposicao_ip_local.cfg")
      << "127.0.0.1/" << testsupport::UnusedPort() << "\r\n";
  Result r = Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("Não foi possível conectar na base de dados.\n\n", 0), 0u) << r.err;
  EXPECT_GT(r.err.size(), 50u);
  EXPECT_EQ(r.out, "");

  const auto bare_store = testsupport::CreateDatabase("cli_bare_store", {});
  const fs::path other = dir_ / "other.ini";
  testsupport::WriteSettingsFile(other,
                                 testsupport::AliasSettingsText(bare_store.connection, "CliDir"));
  r = Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --config '" + other.string() +
          "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Número de aluguel não configurado.\n");
}

TEST_F(Cli, EmbaralharGivesAStorableScrambledText) {
  const Result r = Run("embaralhar 004217" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  const std::string stored = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(directory::Unscramble(stored, directory::kDefaultScrambleFactor), "004217");
}

// The data rows of a report: from row 5 while column A has a value.
std::vector<int> DataRows(const testsupport::ReadWorkbook& wb) {
  std::vector<int> rows;
  for (int row = 5; !wb["A" + std::to_string(row)].value.empty(); ++row) rows.push_back(row);
  return rows;
}

bool LooksLikeDate(const std::string& text) {
  return text.size() == 10 && text[2] == '/' && text[5] == '/';
}

TEST_F(Cli, ExcelWritesTheShortAndTheFullWorkbook) {
  const fs::path file = dir_ / "resumido.xlsx";
  Result r =
      Run("excel resumido --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --descontar "
          "--tipo 1 --saida '" +
          file.string() + "'" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, file.string() + "\n");
  auto wb = testsupport::ReadBack(file, dir_);
  ASSERT_EQ(wb.error, "");
  EXPECT_EQ(wb["B1"].value, "Reposição de Estoque");
  EXPECT_EQ(wb["B1"].size, "14.0");
  EXPECT_EQ(wb["B2"].value,
            "Filial Centro - Período de: 01/03/2024 até 31/03/2024Desconsiderando envios já "
            "efetivados do tipo 1-VAREJO");
  EXPECT_TRUE(LooksLikeDate(wb["G1"].value)) << wb["G1"].value;
  EXPECT_EQ(wb["G2"].value.size(), 8u);
  EXPECT_EQ(wb.LastColumn(1), "G");
  const char* short_captions[] = {"Código",  "Produto",        "Nome da Cor", "TAM",
                                  "Estoque", "Saldo à Enviar", "Localização"};
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(wb[std::string(1, static_cast<char>('A' + j)) + "4"].value, short_captions[j]);
  }
  EXPECT_EQ(wb.LastColumn(4), "G");
  // The rows with something to send: P1 in three colours, C1 and P5.
  const auto rows = DataRows(wb);
  ASSERT_EQ(rows.size(), 5u);
  bool saw_p5 = false;
  for (const int row : rows) {
    const std::string n = std::to_string(row);
    EXPECT_EQ(wb["E" + n].format, "#,##0") << row;
    EXPECT_EQ(wb["F" + n].format, "#,##0") << row;
    EXPECT_EQ(wb["F" + n].type, "n") << row;
    EXPECT_EQ(wb["G" + n].value, "") << row;  // no locations in the demo store
    EXPECT_EQ(wb["G" + n].left, "thin") << row;
    EXPECT_EQ(wb["A" + n].fill, (row - 5) % 2 == 0 ? "FFEBEBEB" : "") << row;
    if (wb["A" + n].value == "P5") {
      saw_p5 = true;
      EXPECT_EQ(wb["F" + n].value, "1.75");  // shown as 2, kept in full
      EXPECT_EQ(wb["E" + n].value, "100");
    }
  }
  EXPECT_TRUE(saw_p5);

  r = Run("excel completo --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --saida '" +
          dir_.string() + "'" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  const fs::path full = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(full.parent_path(), dir_);
  EXPECT_EQ(full.filename().string().rfind("Reposição de Estoque ", 0), 0u) << full;
  EXPECT_EQ(full.extension(), ".xlsx");
  wb = testsupport::ReadBack(full, dir_);
  ASSERT_EQ(wb.error, "");
  EXPECT_EQ(wb["B2"].value, "Filial Centro - Período de: 01/03/2024 até 31/03/2024");
  EXPECT_TRUE(LooksLikeDate(wb["J1"].value)) << wb["J1"].value;
  const char* full_captions[] = {"Código",    "Produto",       "Nome da Cor", "TAM",
                                 "Orç.Venda", "Devolução",     "Já Enviado",  "ENVIAR",
                                 "Estoque",   "Saldo à Enviar"};
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(wb[std::string(1, static_cast<char>('A' + j)) + "4"].value, full_captions[j]);
  }
  EXPECT_EQ(wb.LastColumn(4), "J");
  const auto full_rows = DataRows(wb);
  ASSERT_EQ(full_rows.size(), 8u);
  for (const int row : full_rows) {
    const std::string n = std::to_string(row);
    for (const char column : std::string("EFGHIJ")) {
      EXPECT_EQ(wb[std::string(1, column) + n].format, "#,##0") << column << row;
    }
    if (wb["A" + n].value == "P5") {
      EXPECT_EQ(wb["E" + n].value, "2.5");
      EXPECT_EQ(wb["F" + n].value, "0.75");
    }
  }
}

TEST_F(Cli, ExcelPathThatCannotBeWrittenLeavesNoFile) {
  std::ofstream(dir_ / "arquivo") << "x";
  const fs::path file = dir_ / "arquivo" / "r.xlsx";
  Result r = Run("excel resumido --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --saida '" +
                 file.string() + "'" + Config());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err.rfind(
          "Não é possível gravar planilhas na pasta \"" + (dir_ / "arquivo").string() + "\": ", 0),
      0u)
      << r.err;
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_NE(e.path().extension(), ".xlsx") << e.path();
  }

  r = Run("excel --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("Informe o relatório", 0), 0u) << r.err;
}

TEST_F(Cli, ExcelDefaultsToTheConfiguredFolder) {
  const fs::path folder = dir_ / "planilhas";
  std::ofstream(config_, std::ios::app) << "\n[spreadsheet]\nfolder = " << folder.string() << "\n";
  const Result r = Run("excel completo --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path written = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(written.parent_path(), folder);
  EXPECT_TRUE(fs::is_regular_file(written));
}

constexpr const char* kMarch = " --filial 3 --inicio 01/03/2024 --fim 31/03/2024";

// Product, size and quantity of each item, with its colours and quantities.
std::vector<std::string> ItemLines(const hostimport::Quotation& q) {
  std::vector<std::string> lines;
  for (const auto& item : q.items) {
    std::ostringstream line;
    line << item.cod_prod << " " << item.tamanho << " " << item.quant << ":";
    for (const auto& c : item.colours) line << " " << c.cor << "=" << c.quant;
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(Cli, OrcamentoSimWritesFilesThatTheHostImports) {
  fs::create_directories(temp_);
  const Result r =
      Run("orcamento --sim" + std::string(kMarch) + " --descontar --tipo 1" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              (temp_ / "cnpj.xml").string(), (temp_ / "rep_item_ped.xml").string(),
                              (temp_ / "rep_cor_ped.xml").string(), "Itens: 3", "Cores: 5"}));
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), std::string(fixtures::kBranchCnpj) + "|1\r\n");

  const auto q = hostimport::ReadQuotation(temp_);
  ASSERT_TRUE(q.Usable()) << q.item_file.problem << q.colour_file.problem;
  EXPECT_EQ(q.cnpj, fixtures::kBranchCnpj);
  EXPECT_EQ(q.sale_type, "1");
  // Only sale type 1 is deducted: the 0.25 of type 2 sent of P5 still counts.
  EXPECT_EQ(ItemLines(q),
            (std::vector<std::string>{"C1 p 3: 3=3", "P1 M 8: 3=2 5=3 9=3", "P5 U 1.75: 3=1.75"}));

  // Without a sale type the code is empty in cnpj.xml.
  ASSERT_EQ(Run("orcamento --sim" + std::string(kMarch) + Config()).code, 0);
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), std::string(fixtures::kBranchCnpj) + "|\r\n");
}

TEST_F(Cli, OrcamentoMessagesAndFailures) {
  // No hand-off folder: the file system's text, nothing written.
  Result r = Run("orcamento --sim" + std::string(kMarch) + Config());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Não foi possível gravar o arquivo \"" + (temp_ / "cnpj.xml").string() +
                       "\": No such file or directory\n");
  EXPECT_EQ(r.out, "");

  fs::create_directories(temp_);
  std::ofstream(temp_ / "cnpj.xml") << "earlier";
  // A period without sales leaves an empty grid.
  r = Run("orcamento --sim --filial 3 --inicio 01/01/2020 --fim 31/01/2020" + Config());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Processe os dados primeiro.\n");

  // Without --sim and without a terminal nobody can answer: No.
  r = Run("orcamento" + std::string(kMarch) + Config() + " </dev/null", "setsid -w ");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Deseja gerar o Orçamento da Reposição agora?\n"
            "Orçamento não gerado.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");
  EXPECT_FALSE(fs::exists(temp_ / "rep_item_ped.xml"));

  // The code must be one the screen's sale-type box can show.
  r = Run("orcamento --sim" + std::string(kMarch) + " --tipo '1|2'" + Config());
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("Tipo inválido: \"1|2\".\n", 0), 0u) << r.err;
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");

  // The computation's own messages stop it before the question.
  r = Run("orcamento --sim --filial 9 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Favor escolher uma base de dados válida.\n");
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");
}

// Runs the command on a new terminal, typing answer when the question shows.
Result RunOnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                     const std::string& answer) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(REPOSICAO_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(REPOSICAO_BIN, argv.data());
    _exit(127);
  }
  Result result;
  if (pid < 0) return result;
  bool answered = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the command has ended
    result.out.append(buf, static_cast<std::size_t>(n));
    if (!answered && result.out.find("[S/n] ") != std::string::npos) {
      answered = write(master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(Cli, OrcamentoAsksOnTheTerminal) {
  fs::create_directories(temp_);
  const std::vector<std::string> args = {"orcamento",  "--filial",   "3",
                                         "--inicio",   "01/03/2024", "--fim",
                                         "31/03/2024", "--config",   config_.string()};
  Result r = RunOnTerminal(dir_, args, "n\n");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("ATENÇÃO: Deseja gerar o Orçamento da Reposição agora? [S/n] "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Orçamento não gerado."), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(temp_ / "cnpj.xml"));

  // Enter takes the default answer, Yes.
  r = RunOnTerminal(dir_, args, "\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Itens: 3"), std::string::npos) << r.out;
  EXPECT_TRUE(hostimport::ReadQuotation(temp_).Usable());
}

}  // namespace
