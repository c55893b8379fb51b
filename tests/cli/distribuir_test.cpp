// Several branches in one run of the batch command, on the real servers: the
// branch list, the split of the store's stock, the hand-off folders, a
// branch that is down, and one branch against "orcamento".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "file_text.h"
#include "hanging_servers.h"
#include "host/import/quotation_import.h"
#include "replenishment_fixtures.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Slurp;

constexpr const char* kMarch = " --inicio 01/03/2024 --fim 31/03/2024";

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

std::vector<std::vector<std::string>> TsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Three branches on the test server: 01 the common fixture; 02 the same
// sales under another CNPJ; 03 the same with 20 more of P1 M 3 sold.
class Distribuir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestFolder();
    fs::create_directories(dir_ / "windows" / "temp");
    store_ = testsupport::CreateDatabase(
                 "dist_store",
                 fixtures::With(fixtures::StoreData(), {testsupport::CustomerNumberComment(
                                                           directory::Scramble("4217", 6, 7))}))
                 .connection;
    branches_[1] = testsupport::CreateDatabase("dist_branch1", fixtures::BranchData()).path;
    branches_[2] = testsupport::CreateDatabase(
                       "dist_branch2",
                       fixtures::With(fixtures::BranchData(),
                                      {"update AGENTE set CNPJ = '22.222.222/0001-22'"}))
                       .path;
    branches_[3] = testsupport::CreateDatabase(
                       "dist_branch3",
                       fixtures::With(fixtures::BranchData(),
                                      {"insert into ITENS_SAIDA_COR values (1, 'NF', 'P1', 'M', "
                                       "3, 20)"}))
                       .path;
    WriteConfig({});
  }

  // The settings with the three branches; those named in `down` at a port
  // where nothing listens, those in `ports` at the port given.
  void WriteConfig(const std::vector<int>& down, const std::map<int, int>& ports = {},
                   const std::string& database_lines = "") {
    std::vector<testsupport::BranchRow> rows;
    const char* names[] = {"", "Filial Norte", "Filial Sul", "Filial Centro"};
    for (const auto& [number, path] : branches_) {
      const bool is_down = std::find(down.begin(), down.end(), number) != down.end();
      int port = is_down ? testsupport::UnusedPort() : testsupport::FirebirdPort();
      if (const auto it = ports.find(number); it != ports.end()) port = it->second;
      rows.push_back({4217, number, "127.0.0.1", std::to_string(port), path.string(), names[number]});
    }
    const std::string dsn = "DistDir" + std::to_string(++configs_);
    const auto source = testsupport::CreateBranchDirectory(dsn, rows);
    std::string settings = testsupport::RunSettingsText(store_, source.dsn) + database_lines;
    settings += "\n[folders]\nwindows = " + (dir_ / "windows").string() + "\n";
    config_ = dir_ / "reposicao.ini";
    testsupport::WriteSettingsFile(config_, settings);
  }

  Result Run(const std::string& args) {
    const std::string command = "cd '" + dir_.string() + "' && '" REPOSICAO_BIN "' " + args +
                                " --config '" + config_.string() +
                                "' >out.txt 2>err.txt </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "out.txt"),
            Slurp(dir_ / "err.txt")};
  }

  // processar --tsv of one branch, rows keyed by product, colour and size.
  std::map<std::string, std::vector<std::string>> Processar(int branch) {
    const Result r = Run("processar --tsv --filial " + std::to_string(branch) + kMarch);
    EXPECT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::vector<std::string>> rows;
    const auto lines = TsvRows(r.out);
    for (std::size_t i = 1; i < lines.size(); ++i) rows[lines[i][0] + lines[i][2] + lines[i][3]] = lines[i];
    return rows;
  }

  fs::path dir_;
  fs::path config_;
  std::string store_;
  std::map<int, fs::path> branches_;
  int configs_ = 0;
};

TEST_F(Distribuir, FiliaisListsTheBranchesAndUsageErrorsPointToTheHelp) {
  Result r = Run("filiais --tsv");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = TsvRows(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"NUMERO", "NOME", "IP", "PORTA", "ARQUIVO"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"2", "Filial Sul", "127.0.0.1",
                                               std::to_string(testsupport::FirebirdPort()),
                                               branches_[2].string()}));
  r = Run("filiais");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Filial  Nome", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Filial Centro"), std::string::npos);

  const std::string hint = "\nUse 'reposicao --help' para ver as opções.\n";
  const std::pair<std::string, std::string> cases[] = {
      {"distribuir" + std::string(kMarch), "Falta a opção --filiais."},
      {"distribuir --filiais 1,x" + std::string(kMarch), "Filial inválida em --filiais: \"x\"."},
      {"distribuir --filiais 1,3,1" + std::string(kMarch), "Filial repetida em --filiais: 1."},
      {"distribuir --filiais todas --criterio maior" + std::string(kMarch),
       "Critério inválido: \"maior\" (proporcional, prioridade ou cobertura)."},
      {"distribuir --filiais todas --saida out --reserva -1" + std::string(kMarch),
       "Valor inválido de --reserva: \"-1\" (unidades, 0 ou mais, ou uma porcentagem de 0% a "
       "100%)."},
      {"distribuir --filiais todas --reserva 100,5%" + std::string(kMarch),
       "Valor inválido de --reserva: \"100,5%\" (unidades, 0 ou mais, ou uma porcentagem de 0% "
       "a 100%)."},
      {"distribuir --filiais todas --reserva dez" + std::string(kMarch),
       "Valor inválido de --reserva: \"dez\" (unidades, 0 ou mais, ou uma porcentagem de 0% a "
       "100%)."},
      {"distribuir --filiais todas --saida out --minimo -2" + std::string(kMarch),
       "Valor inválido de --minimo: \"-2\" (um número inteiro de unidades, 0 ou mais)."},
      {"distribuir --filiais todas --minimo 1,5" + std::string(kMarch),
       "Valor inválido de --minimo: \"1,5\" (um número inteiro de unidades, 0 ou mais)."},
      {"distribuir --filiais todas --paralelo 0" + std::string(kMarch),
       "Valor inválido de --paralelo: \"0\" (de 1 a 64)."},
      {"processar --filial 3 --xyz", "Opção desconhecida: --xyz."},
  };
  for (const auto& [args, message] : cases) {
    r = Run(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_EQ(r.err, message + hint) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// The grids are processar's but for the allocated column; the sum given per
// product, size and colour never passes the stock; the folders read back.
TEST_F(Distribuir, SplitsTheScarceStockAndWritesAFolderPerBranch) {
  const Result r = Run("distribuir --filiais todas --tsv --sim --saida out" + std::string(kMarch));
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = TsvRows(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], (std::vector<std::string>{"FILIAL", "CODIGO", "NOME", "NOME_COR", "TAMANHO",
                                                "ORC_VENDA", "DEVOLUCAO", "JA_ENVIADO", "ENVIAR",
                                                "ESTOQUE", "ALOCADO"}));
  std::map<int, std::map<std::string, std::vector<std::string>>> processar;
  for (const int b : {1, 2, 3}) processar[b] = Processar(b);
  std::map<std::string, double> given;   // per key, all branches
  std::map<std::string, double> stock;
  std::map<std::string, std::vector<double>> by_branch;
  std::size_t rows = 0;
  for (std::size_t i = 1; i < lines.size(); ++i, ++rows) {
    const auto& row = lines[i];
    ASSERT_EQ(row.size(), 11u);
    const int branch = std::stoi(row[0]);
    const std::string key = row[1] + row[3] + row[4];
    // Everything but the last column as processar prints it.
    const auto& expected = processar[branch][key];
    ASSERT_EQ(expected.size(), 10u) << key;
    EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end() - 1),
              std::vector<std::string>(expected.begin(), expected.end() - 1))
        << branch << " " << key;
    const double alloc = std::stod(row[10]);
    EXPECT_LE(alloc, std::max(std::stod(row[8]), 0.0)) << key;
    given[key] += alloc;
    stock[key] = std::stod(row[9]);
    by_branch[key].push_back(alloc);
  }
  EXPECT_EQ(rows, processar[1].size() + processar[2].size() + processar[3].size());
  for (const auto& [key, sum] : given) EXPECT_LE(sum, std::max(stock[key], 0.0)) << key;
  // P1 M Azul: needs 7, 7, 27 against a stock of 2: shares 0.34, 0.34,
  // 1.32; the whole unit to 03, the other to the largest remainder, 01 and
  // 02 tied on remainder and need, the lower number.
  EXPECT_EQ(by_branch["P1AzulM"], (std::vector<double>{1, 0, 1}));
  // P1 M Vermelho: 7, 7, 7 against 5: one each, then the lower numbers.
  EXPECT_EQ(by_branch["P1VermelhoM"], (std::vector<double>{2, 2, 1}));
  // C1 p Azul: 3 each, stock 10: each its need.
  EXPECT_EQ(by_branch["C1Azulp"], (std::vector<double>{3, 3, 3}));

  for (const int b : {1, 2, 3}) {
    const fs::path folder = dir_ / "out" / ("0" + std::to_string(b));
    const auto q = hostimport::ReadQuotation(folder);
    EXPECT_TRUE(q.Usable()) << folder;
    EXPECT_EQ(q.cnpj, b == 2 ? "22.222.222/0001-22" : "11.111.111/0001-11");
    double total = 0;
    for (const auto& item : q.items) total += item.quant;
    double expected = 0;
    for (const auto& [key, alloc] : by_branch) expected += alloc[static_cast<std::size_t>(b - 1)];
    EXPECT_DOUBLE_EQ(total, expected) << b;
  }
  // Nothing of the folders being written is left beside them.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"01", "02", "03"}));

  // Priority in the order given: 03 first takes the whole stock of P1 M Azul.
  const Result p =
      Run("distribuir --filiais 3,1,2 --criterio prioridade --paralelo 1 --tsv" + std::string(kMarch));
  ASSERT_EQ(p.code, 0) << p.err;
  std::map<std::string, double> first;
  for (const auto& row : TsvRows(p.out)) {
    if (row[1] == "P1" && row[3] == "Azul") first[row[0]] = std::stod(row[10]);
  }
  EXPECT_EQ(first, (std::map<std::string, double>{{"1", 0}, {"2", 0}, {"3", 2}}));
}

// The reserve stays in the store, then the minimum goes to each branch in
// the order given, then the rest by share.
TEST_F(Distribuir, ReserveAndMinimumWithScarceStock) {
  const Result r = Run("distribuir --filiais 1,2,3 --reserva 40% --minimo 1 --tsv" +
                       std::string(kMarch));
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::vector<double>> by_branch;
  for (const auto& row : TsvRows(r.out)) {
    if (row[0] != "FILIAL") by_branch[row[1] + row[3] + row[4]].push_back(std::stod(row[10]));
  }
  // P1 M Vermelho, 7 each against 5: 2 kept, one each.
  EXPECT_EQ(by_branch["P1VermelhoM"], (std::vector<double>{1, 1, 1}));
  // P1 M Azul, 7, 7, 27 against 2: 40 % keeps nothing; the minimum of the
  // first two takes it all.
  EXPECT_EQ(by_branch["P1AzulM"], (std::vector<double>{1, 1, 0}));
  // C1 p Azul, 3 each against 10: 4 kept, 1 each, then the 3 left by share.
  EXPECT_EQ(by_branch["C1Azulp"], (std::vector<double>{2, 2, 2}));
}

// Cover: each unit to the branch with the fewest days of sales in hand.
// P1 M Azul, stock 2, sold 7, 7 and 27 in March; 01 holds 5 of it (22
// days), 02 and 03 none: 03 first (equal days, the larger need), then 02
// (0 days against 03's 31/27).
TEST_F(Distribuir, CoverGivesToTheFewestDaysInHand) {
  branches_[1] = testsupport::CreateDatabase(
                     "dist_branch1_stocked",
                     fixtures::With(fixtures::BranchData(),
                                    {"insert into ESTOQUE_DETALHADO values ('P1', 'M', 3, 5)"}))
                     .path;
  WriteConfig({});
  Result r = Run("distribuir --filiais 1,2,3 --criterio cobertura --tsv" + std::string(kMarch));
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::vector<double>> by_branch;
  for (const auto& row : TsvRows(r.out)) {
    if (row[0] != "FILIAL") by_branch[row[1] + row[3] + row[4]].push_back(std::stod(row[10]));
  }
  EXPECT_EQ(by_branch["P1AzulM"], (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(by_branch["C1Azulp"], (std::vector<double>{3, 3, 3}));  // enough for all

  // A branch without the stock table cannot be served by cover: named, exit
  // 2, no folder written.
  branches_[2] = testsupport::CreateDatabase(
                     "dist_branch2_nostock",
                     fixtures::With(fixtures::BranchData(), {"drop table ESTOQUE_DETALHADO"}))
                     .path;
  WriteConfig({});
  r = Run("distribuir --filiais todas --criterio cobertura --sim --saida out" +
          std::string(kMarch));
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("A filial 02 (Filial Sul) não tem a tabela de estoque (estoque_detalhado), e "
                       "o critério cobertura precisa do estoque de cada filial: tire-a da "
                       "distribuição ou use outro critério.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(Distribuir, ABranchDownIsNamedAndLeftOut) {
  fs::create_directories(dir_ / "out" / "02");
  std::ofstream(dir_ / "out" / "02" / "cnpj.xml") << "earlier";
  WriteConfig({2});
  Result r = Run("distribuir --filiais 1,2,3 --sim --saida out" + std::string(kMarch));
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(r.err.rfind("Filial 02 (Filial Sul): Não foi possível conectar na base de dados.\n\n",
                        0),
            0u)
      << r.err;
  // Left out of the split: 01 and 03 share P1 M Vermelho's 5 alone.
  EXPECT_NE(r.out.find("Filial 01 (Filial Norte)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Filial 02"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nResumo\n"), std::string::npos) << r.out;
  EXPECT_TRUE(hostimport::ReadQuotation(dir_ / "out" / "01").Usable());
  EXPECT_TRUE(hostimport::ReadQuotation(dir_ / "out" / "03").Usable());
  EXPECT_EQ(Slurp(dir_ / "out" / "02" / "cnpj.xml"), "earlier");

  WriteConfig({1, 2, 3});
  r = Run("distribuir --filiais todas" + std::string(kMarch));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
}

// With one branch the quantities and the three files are orcamento's.
TEST_F(Distribuir, OneBranchIsOrcamento) {
  Result r = Run("distribuir --filiais 3 --descontar --tipo 1 --sim --saida out" +
                 std::string(kMarch));
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run("orcamento --filial 3 --descontar --tipo 1 --sim" + std::string(kMarch));
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* file : {"cnpj.xml", "rep_item_ped.xml", "rep_cor_ped.xml"}) {
    EXPECT_EQ(Slurp(dir_ / "out" / "03" / file), Slurp(dir_ / "windows" / "temp" / file)) << file;
  }
  // Written again, the folder is replaced whole.
  r = Run("distribuir --filiais 3 --sim --saida out" + std::string(kMarch));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp(dir_ / "out" / "03" / "cnpj.xml"), "11.111.111/0001-11|\r\n");
}

// A signal ends the run while one branch waits for a server that never
// answers and another is inside a long statement: every worker stops, and
// no folder is written.
TEST_F(Distribuir, ASignalEndsEveryBranchAndWritesNothing) {
  testsupport::SilentServer silent;
  const auto slow = testsupport::CreateDatabase(
      "dist_branch3_slow",
      fixtures::With(fixtures::BranchData(), testsupport::SlowColourStatements()));
  branches_[3] = slow.path;
  WriteConfig({}, {{2, silent.Port()}}, "connect_timeout = 60\n");
  std::vector<std::string> args = {REPOSICAO_BIN, "distribuir", "--filiais", "todas",
                                   "--inicio",    "01/03/2024", "--fim",     "31/03/2024",
                                   "--sim",       "--saida",    "out",       "--config",
                                   config_.string()};
  // Built before fork: the child of a process with threads may only make
  // async-signal-safe calls.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err = (dir_ / "err.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    if (chdir(dir_.c_str()) != 0 || e < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 ||
        dup2(e, 2) < 0) {
      _exit(99);
    }
    execv(argv[0], argv.data());
    _exit(98);
  }
  ASSERT_GT(pid, 0);
  const bool ready = testsupport::WaitFor(
      [&] {
        return silent.Accepted() > 0 &&
               testsupport::StatementRunning(slow.connection, "select c.cod_prod");
      },
      std::chrono::seconds(30));
  kill(pid, SIGTERM);
  int status = 0;
  const bool ended = testsupport::WaitFor(
      [&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ready);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  EXPECT_EQ(Slurp(err), "Execução interrompida pelo sinal SIGTERM.\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

}  // namespace
