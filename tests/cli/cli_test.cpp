// The batch command end to end: real store, branch and central directory,
// the installed settings file, output and exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "file_text.h"
#include "hanging_servers.h"
#include "host/import/quotation_import.h"
#include "platform/env/settings.h"
#include "replenishment/journal/journal.h"
#include "replenishment_fixtures.h"
#include "workbook_reader.h"

namespace {

namespace fs = std::filesystem;

// What a finished command left behind. A code of -1 means that it did not end by exiting, for
// instance because a signal killed it.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

using testsupport::Slurp;

// Splits at line feeds and drops them. A line feed at the end adds no empty last line, so "a\nb\n"
// gives two lines, and an empty text gives none. A carriage return stays at the end of its line,
// which the terminal tests rely on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test a folder with a store, a branch and a settings file that joins them. Commands
// run either through the shell (Run, RunWith), which waits for them, or through Start and Finish,
// which let a test act while the command is still running. Both ways write out.txt and err.txt in
// the same folder, so a test runs one command at a time and reads its texts before starting the
// next.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestFolder();
    // The store carries the customer number 4217 in scrambled form, the number that Branch3 also
    // puts in the directory's row. A store created without it makes the command stop with its
    // message about the missing number.
    const auto store = testsupport::CreateDatabase(
        "cli_store",
        fixtures::With(fixtures::StoreData(),
                       {testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7))}));
    store_ = store.connection;
    const auto branch = testsupport::CreateDatabase("cli_branch", fixtures::BranchData());
    // The path is noted but the folder is not created: the quotation tests create it themselves,
    // and one of them first checks what happens while it is absent.
    temp_ = dir_ / "windows" / "temp";
    config_ = WriteConfig("reposicao.ini", {Branch3(branch.path)});
  }

  // The directory's row for branch 3. The port can be replaced, so that the same branch can be
  // placed behind a server that stays silent or gets frozen.
  static testsupport::BranchRow Branch3(const fs::path& file,
                                        int port = testsupport::FirebirdPort()) {
    return {4217, 3, "127.0.0.1", std::to_string(port), file.string(), "Filial Centro"};
  }

  // A settings file named name in the test's folder: the store, a central
  // directory of its own with these branches, the branches' account and
  // database_lines added to [database].
  fs::path WriteConfig(const std::string& name, const std::vector<testsupport::BranchRow>& rows,
                       const std::string& database_lines = "") {
    // Data source names are short (32 characters) and this process's own.
    const std::string dsn = "CliDir" + std::to_string(++configs_);
    // SetUp has taken CliDir1, so the first file a test writes for itself gets CliDir2 and leaves
    // the directory behind config_ as it was.
    const auto source = testsupport::CreateBranchDirectory(dsn, rows);
    // The extra lines must be added here, while the text is still inside [database]; after the
    // [folders] heading they would belong to that section. Each line brings its own line feed, as
    // in "connect_timeout = 2\n".
    std::string settings = testsupport::RunSettingsText(store_, source.dsn) + database_lines;
    settings += "\n[folders]\nwindows = " + (dir_ / "windows").string() + "\n";
    const fs::path file = dir_ / name;
    testsupport::WriteSettingsFile(file, settings);
    return file;
  }

  // Runs the command in the test's folder (its working folder).
  Result Run(const std::string& args, const std::string& prefix = "") {
    return RunWith(args, ">out.txt 2>err.txt", prefix);
  }

  // The same with the shell redirections given (out.txt and err.txt are read
  // afterwards, empty when not written).
  Result RunWith(const std::string& args, const std::string& redirections,
                 const std::string& prefix = "") {
    // Without the removal, a run whose redirections leave one of the files out would be given the
    // text of the run before it.
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "err.txt");
    // The prefix stands directly before the program, so it may be a command to run it under, such
    // as "setsid -w ", or the left side of a pipe, such as "printf '004217' | ". As a pipe binds
    // tighter than &&, the change of folder comes first and holds for both sides. The folder and
    // the program are quoted against blanks in their paths.
    const std::string command = "cd '" + dir_.string() + "' && " + prefix + "'" REPOSICAO_BIN "' " +
                                args + " " + redirections;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. The shell hands on the code of its last
    // command, which is the program here, even behind a pipe prefix.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "out.txt"),
            Slurp(dir_ / "err.txt")};
  }

  std::string Config() const { return " --config '" + config_.string() + "'"; }

  // Starts the command in the test's folder with stdout and stderr in files;
  // Finish waits for it.
  pid_t Start(const std::vector<std::string>& args) {
    // Owns the argument texts that argv points into.
    std::vector<std::string> all = {REPOSICAO_BIN};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = (dir_ / "out.txt").string();
    const std::string err = (dir_ / "err.txt").string();
    // Built before fork: the child of a process with threads may only make
    // async-signal-safe calls.
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so neither the vector nor its strings may
    // change between here and execv. The null pointer that follows ends the list, as execv
    // requires.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // O_TRUNC empties what an earlier command left. Standard input is not redirected, so the
      // command shares the test program's.
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Code 99 tells a failed preparation from 98, a program that could not be executed. _exit
      // ends the child without running the test program's exit handlers or flushing its copied
      // stream buffers.
      if (chdir(dir_.c_str()) != 0 || o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(99);
      execv(argv[0], argv.data());
      _exit(98);
    }
    return pid;
  }

  // What Finish found out about a command begun with Start. The status is raw; ExitCode turns it
  // into a number to compare.
  struct Ended {
    int status = -1;  // the waitpid status; -1 when it had to be killed
    double seconds = 0;
    std::string out;
    std::string err;
  };
  // Waits for the command and collects its texts. The two times are separate: `limit` counts from
  // this call and bounds the wait, while `since` is the caller's own starting point for `seconds`,
  // such as the moment a signal was sent.
  Ended Finish(pid_t pid, std::chrono::steady_clock::time_point since, std::chrono::seconds limit) {
    Ended ended;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      // With WNOHANG the call returns 0 at once while the command is running, so the deadline is
      // looked at about every 20 milliseconds instead of the test hanging with the command.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended.status = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        // The second, blocking waitpid collects the killed process, so no zombie remains and
        // nothing more is written to the files read below. The status stays -1.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    ended.out = Slurp(dir_ / "out.txt");
    ended.err = Slurp(dir_ / "err.txt");
    return ended;
  }

  // processar for branch 3 in March 2024 with the settings file config.
  std::vector<std::string> March(const fs::path& config) const {
    std::vector<std::string> args = {"processar", "--filial", "3", "--inicio", "01/03/2024"};
    args.insert(args.end(), {"--fim", "31/03/2024", "--config", config.string()});
    return args;
  }

  fs::path dir_;
  fs::path config_;
  fs::path temp_;  // the hand-off folder under the configured Windows folder
  std::string store_;
  int configs_ = 0;
};

// Gives -1 for a death by signal and also for the -1 of a command that had to be killed, whose low
// bits do not read as a normal exit. A test that expects a code therefore fails in both cases.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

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
  // The rows belong to six products: P1 has one for each of its three colours and the others have
  // one each.
  ASSERT_EQ(lines.size(), 10u) << r.out;  // titles, 8 rows, total
  // rfind with position 0 can match just at the start of the text, so comparing with 0 asks
  // whether the line begins with the caption. The same form is used for messages throughout these
  // tests.
  EXPECT_EQ(lines.front().rfind("Código", 0), 0u) << lines.front();
  for (const char* title : {"Produto", "Nome da Cor", "TAM", "Orç.Venda", "Devolução", "Já Enviado",
                            "ENVIAR", "Estoque", "Saldo à Enviar"}) {
    EXPECT_NE(lines.front().find(title), std::string::npos) << title;
  }
  // The total adds up the last column: 3 for C1, 2 + 3 + 3 for P1 and 1.5 for P5 make 12.5, and
  // P2, P3 and P4 give 0. It is printed with a decimal comma.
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

TEST_F(Cli, ProgressoPrintsThePhasesOnStandardErrorAndLeavesTheOutputAlone) {
  const std::string args = "processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --descontar";
  const Result plain = Run(args + Config());
  const Result r = Run(args + " --progresso" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  // Sales are opened before the returns and read after them; each server is
  // named as the run turns to it.
  const std::string server = "127.0.0.1/" + std::to_string(testsupport::FirebirdPort());
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{"Aguardando a filial 03 – " + server + "…",
                                      "Conectando à filial…", "Lendo vendas…", "Lendo devoluções…",
                                      "Lendo vendas…", "Aguardando a loja – " + server + "…",
                                      "Lendo envios e estoque…", "Montando a grade…"}));
  // A run that stops at a check shows no phase.
  const Result refused = Run(
      "processar --filial 3 --inicio 31/03/2024 --fim 01/03/2024 --progresso" + Config());
  EXPECT_EQ(refused.err, "Favor escolher um intervalo de datas válido.\n");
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
  // The title line is checked by itself and kept out of the sort. Sorting the others leaves the
  // order of the rows in the output free.
  std::vector<std::string> rows(lines.begin() + 1, lines.end());
  std::sort(rows.begin(), rows.end());
  // POSSIV is ENVIAR limited by the stock and never below 0: P1 in Azul has 7 to send but 2 in
  // stock, which gives 2; P2 has 2 - 5 = -3 and P3 a stock of -4, which both give 0. JA_ENVIADO is
  // empty because the run does not ask for --descontar. The numbers have a decimal point and no
  // padding, unlike in the grid for reading.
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

TEST_F(Cli, CoberturaAndTheBranchColumns) {
  const std::string march = " --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config();
  const auto sorted_rows = [](const std::string& out) {
    auto lines = Lines(out);
    std::sort(lines.begin() + 1, lines.end());
    return lines;
  };
  // --estoque-filial: the ten columns as they were, then the branch's three.
  const Result plain = Run("processar --tsv" + march);
  const Result branch = Run("processar --tsv --estoque-filial" + march);
  ASSERT_EQ(branch.code, 0) << branch.err;
  const auto before = sorted_rows(plain.out);
  const auto after = sorted_rows(branch.out);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].rfind(before[i] + "\t", 0), 0u) << after[i];
  }
  EXPECT_EQ(after.front().substr(before.front().size()), "\tESTOQUE_FILIAL\tVENDA_DIA\tCOBERTURA");
  // A 31-day period: P3 sold 6 (6/31 a day), P2 got more back than it sold
  // (no speed, no cover); the branch's shelf is empty.
  EXPECT_EQ(after[6].substr(before[6].size()), "\t0\t" + std::string("0.1935483870967742") + "\t0");
  EXPECT_EQ(after[5].substr(before[5].size()), "\t0\t0\t");

  // "Repor para 31 dias": the net sold, whole, less the shelf; no shipment
  // deducted; the branch's columns come along.
  const Result cover = Run("processar --tsv --cobertura 31" + march);
  ASSERT_EQ(cover.code, 0) << cover.err;
  const auto rows = sorted_rows(cover.out);
  EXPECT_EQ(rows.front(), after.front());
  EXPECT_EQ(rows[8].rfind("P5\tCinto\tAzul\tU\t2.5\t0.75\t\t2\t100\t2\t0\t", 0), 0u) << rows[8];
  EXPECT_EQ(rows[5].rfind("P2\tCalça\tAzul\tG\t2\t5\t\t0\t10\t0\t0\t0\t", 0), 0u) << rows[5];
  const Result shown = Run("processar --cobertura 31" + march);
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(Lines(shown.out).front().find("Estoque Filial"), std::string::npos);
  EXPECT_EQ(Lines(shown.out).back(), "Total: 15");

  // Usage errors, in every subcommand that computes.
  const std::string hint = "\nUse 'reposicao --help' para ver as opções.\n";
  const std::string bad_days = " (use um número inteiro de 1 a 365).";
  struct Case {
    std::string args;
    std::string err;
  };
  const Case cases[] = {
      {"processar --cobertura 0", "Número de dias inválido em --cobertura: \"0\"" + bad_days},
      {"excel completo --cobertura 366",
       "Número de dias inválido em --cobertura: \"366\"" + bad_days},
      {"grade --produto P1 --cobertura 2.5",
       "Número de dias inválido em --cobertura: \"2.5\"" + bad_days},
      {"orcamento --cobertura dez", "Número de dias inválido em --cobertura: \"dez\"" + bad_days},
      {"processar --cobertura 30 --descontar",
       "As opções --descontar e --cobertura não podem ser usadas juntas. Em \"Repor para N "
       "dias\" os envios já efetivados não são descontados: o estoque da filial já inclui o que "
       "ela recebeu."},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args + march);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_EQ(r.err, c.err + hint) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  const Result dist = Run(
      "distribuir --filiais 3 --inicio 01/03/2024 --fim 31/03/2024 --cobertura 400" + Config());
  EXPECT_EQ(dist.code, 2);
  EXPECT_EQ(dist.err, "Número de dias inválido em --cobertura: \"400\"" + bad_days + hint);
}

TEST_F(Cli, ABranchWithoutAStockTable) {
  const auto old = testsupport::CreateDatabase(
      "cli_old_branch", fixtures::With(fixtures::BranchData(), {"drop table ESTOQUE_DETALHADO"}));
  const std::string config =
      " --config '" + WriteConfig("old.ini", {Branch3(old.path)}).string() + "'";
  const std::string march = " --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + config;
  const std::string note =
      "A filial Filial Centro não tem a tabela de estoque (estoque_detalhado): as colunas Estoque "
      "Filial e Cobertura ficaram vazias.\n";
  // The default mode runs on and says why the branch's columns are empty.
  const Result r = Run("processar --tsv --estoque-filial --descontar" + march);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, note);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 9u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(lines[i].rfind('\t')), "\t") << lines[i];  // no cover
  }
  // The cover mode cannot, and names the branch.
  const Result cover = Run("processar --cobertura 30" + march);
  EXPECT_EQ(cover.code, 1);
  EXPECT_EQ(cover.out, "");
  EXPECT_EQ(cover.err,
            "A filial Filial Centro não tem a tabela de estoque (estoque_detalhado): \"Repor para "
            "N dias\" precisa do estoque da filial. Desmarque a opção para calcular pelo que ela "
            "vendeu.\n");
}

TEST_F(Cli, GradeAndDocumentosShowAProductsMatrixAndTheDocumentsBehindAFigure) {
  const std::string run = " --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --descontar" + Config();
  Result r = Run("grade --produto P1" + run);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "Grade do produto: P1 - Camisa",
                              "Filial: 03 - Filial Centro    Período: 01/03/2024 à 31/03/2024",
                              "",
                              "Cor                       M  Total",
                              "Azul      ENVIAR          3      3",
                              "          Saldo à Enviar  2      2",
                              "Preto     ENVIAR          3      3",
                              "          Saldo à Enviar  3      3",
                              "Vermelho  ENVIAR          3      3",
                              "          Saldo à Enviar  3      3",
                              "Total     ENVIAR          9      9",
                              "          Saldo à Enviar  8      8",
                          }));
  r = Run("grade --tsv --produto P1" + run);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "COR\tCOD_COR\tNOME_COR\tTAMANHO\tENVIAR\tPOSSIV",
                              "3\tAZ\tAzul\tM\t3\t2",
                              "9\tPT\tPreto\tM\t3\t3",
                              "5\tVM\tVermelho\tM\t3\t3",
                          }));

  const std::string p1 = " --produto P1 --tamanho M --cor 3";
  r = Run("documentos --coluna vendas" + p1 + run);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "Documentos de Orç.Venda: P1 - Camisa    Tamanho: M    Cor: Azul",
                              "Filial: 03 - Filial Centro    Período: 01/03/2024 à 31/03/2024",
                              "",
                              "Número  Tipo  Data        Quantidade",
                              "     1  NF    01/03/2024          10",
                              "Total: 10",
                          }));
  r = Run("documentos --tsv --coluna devolucoes" + p1 + run);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"NUMERO\tTIPO\tDATA\tQUANT", "1\tDevolução\t10/03/2024\t3"}));
  // The run's sale type filters the shipments as it filtered the grid.
  r = Run("documentos --tsv --coluna envios" + p1 + run);
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"NUMERO\tTIPO\tDATA\tQUANT", "100\tNF\t05/03/2024\t4"}));
  r = Run("documentos --tsv --coluna envios" + p1 + run + " --tipo 2");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"NUMERO\tTIPO\tDATA\tQUANT"}));
  // The colour by its name as processar shows it, letter case aside, gives
  // what its number gives.
  const Result by_number = Run("documentos --coluna vendas" + p1 + run);
  for (const char* name : {"Azul", "azul"}) {
    r = Run("documentos --coluna vendas --produto P1 --tamanho M --cor " + std::string(name) + run);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, by_number.out) << name;
  }

  struct Case {
    std::string args;
    int code;
    std::string err_start;
  };
  const Case cases[] = {
      {"grade" + run, 2, "Falta a opção --produto."},
      {"grade --produto P9" + run, 1, "O produto P9 não está na grade.\n"},
      {"grade --produto P1 --filial 9 --inicio 01/03/2024 --fim 31/03/2024" + Config(), 1,
       "Favor escolher uma base de dados válida.\n"},
      {"documentos --coluna estoque" + p1 + run, 2, "Coluna inválida"},
      {"documentos --coluna vendas --produto P1 --tamanho M --cor roxo" + run, 1,
       "A cor \"roxo\" não está na grade do produto P1"},
      {"documentos --coluna vendas --produto P1 --cor 3" + run, 2, "Falta a opção --tamanho."},
      {"documentos --coluna envios" + p1 + " --filial 3 --inicio 01/03/2024 --fim 31/03/2024" +
           Config(),
       2, "A coluna envios só existe com --descontar."},
      // A size not in the grid lists the sizes that are.
      {"documentos --coluna vendas --produto P1 --tamanho G --cor 3" + run, 1,
       "O produto P1, tamanho G, cor 3 não está na grade. Tamanhos do produto na grade: M "},
      {"documentos --coluna vendas --produto P1 --tamanho m --cor 3" + run, 1,
       "O produto P1, tamanho m, cor 3 não está na grade. Tamanhos do produto na grade: M "},
  };
  for (const Case& c : cases) {
    r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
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
      {"processar --filial 3 --filial 4 --inicio 01/03/2024 --fim 31/03/2024", 2,
       "Opção repetida: --filial.\nUse 'reposicao --help' para ver as opções.\n"},
      {"processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --tsv --tsv", 2,
       "Opção repetida: --tsv.\n"},
      {"filiais --config x", 2, "Opção repetida: --config.\n"},
      {"inexistente", 2, "Subcomando desconhecido"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args + Config());
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// A user name the server cannot take (Firebird 3: more than 31 bytes) is
// refused before connecting, naming the setting; the server, which such a
// name can bring down, still answers the next run.
TEST_F(Cli, UserNameTooLongForTheServerIsRefusedNamingTheSetting) {
  std::string text = Slurp(config_);
  const std::string user_line = "user = " + testsupport::FirebirdUser() + "\n";
  // The search for the user line starts at the [database] heading, because another section may
  // hold the same line further up. Both asserts stop the test if the settings text has changed its
  // form, which would otherwise leave the name unreplaced.
  const std::size_t database = text.find("[database]\n");
  ASSERT_NE(database, std::string::npos);
  const std::size_t at = text.find(user_line, database);
  ASSERT_NE(at, std::string::npos);
  // 32 bytes is one more than the server takes, the shortest name that must be refused.
  text.replace(at, user_line.size(), "user = " + std::string(32, 'U') + "\n");
  const fs::path long_user = dir_ / "long_user.ini";
  testsupport::WriteSettingsFile(long_user, text);
  const Result r = Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --config '" +
                       long_user.string() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Não foi possível conectar na base de dados.\n\nConfiguração [database] user "
            "inválida: o nome de usuário tem 32 bytes, e o servidor aceita até 31.\n");
  // config_ still has the proper user, so this run succeeds if the server is still answering.
  EXPECT_EQ(Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config()).code, 0);
}

TEST_F(Cli, ConnectionFailureAndMissingCustomerNumber) {
  // The override file points at a port where nothing listens.
  std::ofstream(dir_ / "reposicao_ip_local.cfg")
      << "127.0.0.1/" << testsupport::UnusedPort() << "\r\n";
  Result r = Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("Não foi possível conectar na base de dados.\n\n", 0), 0u) << r.err;
  // The fixed first part is 47 bytes long, as two of its letters take two bytes each in UTF-8.
  // More than 50 therefore means that the cause follows it.
  EXPECT_GT(r.err.size(), 50u);
  EXPECT_EQ(r.out, "");

  // A store without any data has no customer number. The override file with the dead port is still
  // in the folder, so getting this message and not the one above shows that the number is checked
  // before the branch is contacted.
  const auto bare_store = testsupport::CreateDatabase("cli_bare_store", {});
  const fs::path other = dir_ / "other.ini";
  testsupport::WriteSettingsFile(other,
                                 testsupport::AliasSettingsText(bare_store.connection, "CliDir"));
  r = Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --config '" + other.string() +
          "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Número de aluguel não configurado.\n");
}

// The text from the command line, or (better: it stays out of the process
// list) from standard input, with "-" or without an argument.
TEST_F(Cli, EmbaralharGivesAStorableScrambledText) {
  struct Case {
    std::string args;
    std::string prefix;
  };
  const Case cases[] = {
      {"embaralhar 004217", ""},
      {"embaralhar -", "printf '004217\\r\\n' | "},
      {"embaralhar", "printf '004217' | "},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args + Config(), c.prefix);
    ASSERT_EQ(r.code, 0) << c.args << r.err;
    ASSERT_FALSE(r.out.empty());
    const std::string stored = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(directory::Unscramble(stored, directory::kDefaultScrambleFactor), "004217")
        << c.args;
    EXPECT_EQ(r.err, "") << c.args;
  }
  const Result empty = Run("embaralhar" + Config(), ": | ");
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(empty.err, "Nenhum texto na entrada padrão.\n");
  // The line is read in blocks up to a cap: 4096 bytes pass, a longer line
  // (here endless) is refused at once.
  EXPECT_EQ(Run("embaralhar" + Config(), "head -c 4096 /dev/zero | tr '\\0' a | ").code, 0);
  const Result endless = Run("embaralhar" + Config(), "tr '\\0' a < /dev/zero | ");
  EXPECT_EQ(endless.code, 1);
  EXPECT_EQ(endless.err, "O texto da entrada padrão passa de 4096 bytes.\n");
  const Result help = Run("embaralhar --help");
  EXPECT_NE(help.out.find("sem TEXTO (ou com -) lê o texto da entrada padrão, sem eco"),
            std::string::npos);
}

// The data rows of a report: from row 5 while column A has a value.
std::vector<int> DataRows(const testsupport::ReadWorkbook& wb) {
  std::vector<int> rows;
  // Five data rows give 5 to 9. The first empty cell in column A ends the list, even if something
  // stands further down.
  for (int row = 5; !wb["A" + std::to_string(row)].value.empty(); ++row) rows.push_back(row);
  return rows;
}

// Checks just the form dd/mm/yyyy by length and slashes, since the day of the run is not known to
// the test.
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
  // The grid's ten columns, then the branch's three.
  EXPECT_TRUE(LooksLikeDate(wb["M1"].value)) << wb["M1"].value;
  const char* full_captions[] = {"Código",         "Produto",   "Nome da Cor",   "TAM",
                                 "Orç.Venda",      "Devolução", "Já Enviado",    "ENVIAR",
                                 "Estoque",        "Saldo à Enviar", "Estoque Filial",
                                 "Venda/dia",      "Cobertura"};
  for (int j = 0; j < 13; ++j) {
    EXPECT_EQ(wb[std::string(1, static_cast<char>('A' + j)) + "4"].value, full_captions[j]);
  }
  EXPECT_EQ(wb.LastColumn(4), "M");
  const auto full_rows = DataRows(wb);
  ASSERT_EQ(full_rows.size(), 8u);
  for (const int row : full_rows) {
    const std::string n = std::to_string(row);
    for (const char column : std::string("EFGHIJ")) {
      EXPECT_EQ(wb[std::string(1, column) + n].format, "#,##0") << column << row;
    }
    EXPECT_EQ(wb["K" + n].format, "#,##0") << row;
    EXPECT_EQ(wb["L" + n].format, "#,##0.00") << row;
    if (wb["A" + n].value == "P5") {
      EXPECT_EQ(wb["E" + n].value, "2.5");
      EXPECT_EQ(wb["F" + n].value, "0.75");
      EXPECT_EQ(wb["K" + n].value, "0");  // the branch's shelf is empty
    }
  }
}

TEST_F(Cli, ExcelPathThatCannotBeWrittenLeavesNoFile) {
  // A regular file stands where the path needs a folder. That fails for every account, whereas a
  // folder without write permission would not stop the superuser.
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
  // Looks through the test's folder for a workbook under any name, so a temporary file left behind
  // with that extension would be found too.
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_NE(e.path().extension(), ".xlsx") << e.path();
  }

  // Without a report kind the command line is incomplete, hence code 2 and not the 1 of a file
  // that cannot be written.
  r = Run("excel --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("Informe o relatório", 0), 0u) << r.err;
}

TEST_F(Cli, ExcelDefaultsToTheConfiguredFolder) {
  const fs::path folder = dir_ / "planilhas";
  // Appended at the end under its own heading, so it does not fall into the section that comes
  // last in the file. The folder itself is not created here: the command has to do that.
  std::ofstream(config_, std::ios::app) << "\n[spreadsheet]\nfolder = " << folder.string() << "\n";
  const Result r = Run("excel completo --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path written = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(written.parent_path(), folder);
  EXPECT_TRUE(fs::is_regular_file(written));
}

// Begins with a blank so that it can be joined directly to a subcommand or an option.
constexpr const char* kMarch = " --filial 3 --inicio 01/03/2024 --fim 31/03/2024";

// Product, size and quantity of each item, with its colours and quantities.
std::vector<std::string> ItemLines(const hostimport::Quotation& q) {
  std::vector<std::string> lines;
  for (const auto& item : q.items) {
    std::ostringstream line;
    // P1 in size M gives "P1 M 8: 3=2 5=3 9=3": the quantity of the item, then each colour with
    // its share. The stream prints 1.75 and 3 without zeros at the end, and the lines are sorted
    // so that the order of the items does not matter.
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
                              (temp_ / "rep_cor_ped.xml").string(), "Itens: 3", "Cores: 5",
                              "Proposta: 1"}));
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
                       "\": arquivo ou pasta inexistente\n");
  EXPECT_EQ(r.out, "");

  fs::create_directories(temp_);
  // A marker: while the file still holds this word, none of the refused runs below has begun to
  // write.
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
  // Branch 9 is refused even with --sim, and the earlier file survives that too.
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");
}

// Runs the command on a new terminal, typing answer when prompt shows.
Result RunOnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                     const std::string& answer, const std::string& prompt = "[S/n] ") {
  int master = -1;
  // forkpty starts the child with a new terminal as its standard input, output and error, and
  // gives the parent the other end in `master`.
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
    // The prompt is searched for in all the text so far, since it may arrive in pieces over
    // several reads. The answer is typed once, and not before the prompt is there, so the command
    // has had the time to set its terminal up.
    if (!answered && result.out.find(prompt) != std::string::npos) {
      answered = write(master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    }
  }
  close(master);
  int status = 0;
  // Comes after the loop has seen the end of the output. Waiting first could block for good, with
  // the command stuck on a full terminal that nobody reads.
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(Cli, OrcamentoAsksOnTheTerminal) {
  fs::create_directories(temp_);
  const std::vector<std::string> args = {"orcamento",  "--filial",   "3",
                                         "--inicio",   "01/03/2024", "--fim",
                                         "31/03/2024", "--config",   config_.string()};
  // Answering no ends with code 1, as when nobody can answer, so a script can tell that no
  // quotation was written.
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
  // The files must be usable by the host, not merely present, after the default answer.
  EXPECT_TRUE(hostimport::ReadQuotation(temp_).Usable());
}

// Typed on a terminal, the secret is asked for and never echoed.
TEST_F(Cli, EmbaralharOnATerminalReadsWithoutEcho) {
  // The prompt text is given because the one RunOnTerminal waits for by default belongs to the
  // question with yes and no.
  const Result r = RunOnTerminal(dir_, {"embaralhar", "--config", config_.string()},
                                 "segredo-771\n", "(não aparece ao digitar): ");
  EXPECT_EQ(r.code, 0) << r.out;
  // Nothing echoed after the prompt (the scrambled form on the last line
  // may itself show the text: a key digit of 0 shifts nothing).
  const auto lines = Lines(r.out);
  // An echo would put the typed text behind the prompt on the first line, so the exact comparison
  // below catches it.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // The carriage return is the terminal's work: it turns each line feed of the output into a
  // carriage return and a line feed, and Lines takes away just the latter.
  EXPECT_EQ(lines[0], "Texto a embaralhar (não aparece ao digitar): \r") << r.out;
  std::string stored = lines.back();
  if (!stored.empty() && stored.back() == '\r') stored.pop_back();
  EXPECT_EQ(directory::Unscramble(stored, directory::kDefaultScrambleFactor), "segredo-771");
}

TEST_F(Cli, TabsAndLineBreaksInsideValuesKeepOneRowPerLine) {
  // Product P7 has a tab, a backslash and a line break in its name, and colour 8 has a line feed.
  // The control characters are built with ascii_char inside the statement, while the doubled
  // backslash of the C++ text is a single one in the data.
  const auto branch = testsupport::CreateDatabase(
      "cli_branch_odd",
      fixtures::With(fixtures::BranchData(),
                     {"insert into PRODUTOS (CODIGO, NOME) values ('P7', 'Ca' || ascii_char(9) || "
                      "'mi\\sa' || ascii_char(13) || ascii_char(10) || 'X')",
                      "insert into CORES values (8, 'LN', 'Li' || ascii_char(10) || 'nho')",
                      "insert into ITENS_SAIDA_COR values (2, 'NF', 'P7', 'U', 8, 1)"}));
  const fs::path config = WriteConfig("odd.ini", {Branch3(branch.path)});
  const std::string args = "processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --config '" +
                           config.string() + "'";

  Result r = Run(args + " --tsv");
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 1u + 9u) << r.out;  // header, 9 rows
  const auto p7 = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("P7\t", 0) == 0; });
  ASSERT_NE(p7, lines.end()) << r.out;
  // In the TSV each of these characters is written as a backslash and a letter, and a backslash is
  // doubled so that the reader can turn the text back without doubt. The real tabs remain the
  // separators. The store returns no stock for P7, which shows as 0 and leaves nothing to send.
  EXPECT_EQ(*p7, "P7\tCa\\tmi\\\\sa\\r\\nX\tLi\\nnho\tU\t1\t0\t\t1\t0\t0");

  r = Run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 1u + 9u + 1u) << r.out;  // titles, 9 rows, total
  // In the grid for reading each control character becomes one blank, so the carriage return and
  // the line feed give the two blanks before the X. The backslash stays single there.
  EXPECT_NE(r.out.find("Ca mi\\sa  X"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Li nho"), std::string::npos) << r.out;
}

TEST_F(Cli, HelpDescribesTheTsvEscapes) {
  const Result r = Run("--help");
  EXPECT_NE(r.out.find("\\t, \\r, \\n e \\\\"), std::string::npos) << r.out;
}

TEST_F(Cli, ClosedStandardDescriptorsAreNeverTakenByAConnection) {
  // With descriptor 1 closed the store's socket would get it and the grid.
  const std::string args =
      "processar --tsv --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config();
  // A newly opened file or socket gets the lowest free descriptor, so each closed one is a place a
  // connection could fall into. The cases close the output, then the input as well, then all
  // three. In the last one err.txt is not written, so the empty text there says nothing about
  // messages and the exit code is what counts.
  for (const char* redirections : {">&- 2>err.txt", "<&- >&- 2>err.txt", "<&- >&- 2>&-"}) {
    const Result r = RunWith(args, redirections);
    EXPECT_EQ(r.code, 0) << redirections << "\n" << r.err;
    EXPECT_EQ(r.err, "") << redirections;
  }
}

TEST_F(Cli, FailedWritesOnStandardOutputEndWithAMessage) {
  const std::string args =
      "processar --tsv --filial 3 --inicio 01/03/2024 --fim 31/03/2024" + Config();
  // Every write to /dev/full fails as on a full disk, so the message can be tested without filling
  // one.
  Result r = RunWith(args, ">/dev/full 2>err.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Não foi possível gravar a saída padrão: não há espaço livre no disco\n");

  // A pipe whose reader is gone: the exit code, not a SIGPIPE death.
  fs::remove(dir_ / "err.txt");
  // The shell reports the status of the last command in a pipe, which is `true` here, so the
  // command's own code is saved in a file from inside the braces. `true` reads nothing and ends at
  // once, which leaves the pipe without a reader.
  const std::string command = "cd '" + dir_.string() + "' && { '" REPOSICAO_BIN "' " + args +
                              " 2>err.txt; echo $? >code.txt; } | true";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Slurp(dir_ / "code.txt"), "1\n");
  EXPECT_EQ(Slurp(dir_ / "err.txt"), "Não foi possível gravar a saída padrão: a saída foi fechada\n");
}

TEST_F(Cli, AccentedStoreAndBranchPathsFromTheSettingsAndTheDirectory) {
  const fs::path folder = dir_ / "Lojas Pará" / "São Paulo";
  fs::create_directories(folder);
  const auto branch = testsupport::CreateDatabase("cli_branch_acc", fixtures::BranchData());
  fs::copy_file(branch.path, folder / "filial São.fdb");
  const fs::path store_file = folder / "loja Ação.fdb";
  // The connection text has the server before the first colon and the path after it, so the rest
  // of the text is the file to copy.
  fs::copy_file(fs::path(store_.substr(store_.find(':') + 1)), store_file);
  // The settings file is Windows-1252: "São" is one byte per letter there.
  store_ = "127.0.0.1/" + std::to_string(testsupport::FirebirdPort()) + ":" + store_file.string();
  const fs::path config = WriteConfig("acc.ini", {Branch3(folder / "filial São.fdb")});
  const Result r =
      Run("processar --filial 3 --inicio 01/03/2024 --fim 31/03/2024 --descontar "
          "--config '" +
          config.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // The total of the ordinary run, so both copies were really read.
  EXPECT_EQ(Lines(r.out).back(), "Total: 12,5");
}

TEST_F(Cli, ServerThatNeverAnswersGivesTheConnectionMessageAfterTheTimeout) {
  testsupport::SilentServer silent;
  // The timeout of 2 seconds is well below the default of 15, so the duration shows whether the
  // setting was taken. The branch's path is never opened, as the server does not get that far.
  const fs::path config = WriteConfig("silent.ini", {Branch3("/dados/filial.fdb", silent.Port())},
                                      "connect_timeout = 2\n");
  const auto start = std::chrono::steady_clock::now();
  const Ended e = Finish(Start(March(config)), start, std::chrono::seconds(60));
  EXPECT_EQ(ExitCode(e.status), 1) << e.err;
  EXPECT_EQ(e.err.rfind("Não foi possível conectar na base de dados.\n\n", 0), 0u) << e.err;
  EXPECT_GT(e.err.size(),
            std::string("Não foi possível conectar na base de dados.\n\n").size() + 5);
  // The lower bound shows that the command waited for an answer instead of failing at once; the
  // upper one leaves 5 seconds for starting and for reading the store.
  EXPECT_GE(e.seconds, 1.5);
  EXPECT_LT(e.seconds, 2 + 5.0);
  EXPECT_EQ(e.out, "");
}

// The signals on the built command, while it waits on a server that never
// answers, on a statement that runs for a minute, and on a server process
// frozen in the middle of that statement.
TEST_F(Cli, SignalsEndTheRunAtAnyMoment) {
  testsupport::SilentServer silent;
  const auto slow = testsupport::CreateDatabase(
      "cli_branch_slow",
      fixtures::With(fixtures::BranchData(), testsupport::SlowColourStatements()));
  // A server of its own, because freezing the one shared by the tests would also stop the store
  // and every check made through it.
  testsupport::PrivateServer frozen("fb_cli_frozen");
  const fs::path frozen_copy = dir_ / "frozen_branch.fdb";
  // The private server gets its own copy of the file, so the two servers do not open the same
  // database.
  fs::copy_file(slow.path, frozen_copy);

  // The start of the statement to look for on the server; while it runs, the command is in the
  // middle of reading the branch.
  constexpr const char* kSales = "select c.cod_prod";
  struct Case {
    const char* name;
    std::string config;
    // The conditions refer to the servers and databases declared above, which outlive the list of
    // cases.
    std::function<bool()> ready;  // the moment to send the signal
    int sig;
    bool freeze;
  };
  std::vector<Case> cases;
  // The signal is sent once the server has accepted the connection, so the command is already
  // waiting for a reply. A timeout of 60 seconds makes sure that an early end comes from the
  // signal.
  cases.push_back({"waiting for a silent server",
                   WriteConfig("s1.ini", {Branch3("/dados/filial.fdb", silent.Port())},
                               "connect_timeout = 60\n"),
                   [&] { return silent.Accepted() > 0; }, SIGINT, false});
  cases.push_back({"inside a long statement", WriteConfig("s2.ini", {Branch3(slow.path)}),
                   [&] { return testsupport::StatementRunning(slow.connection, kSales); }, SIGTERM,
                   false});
  cases.push_back(
      {"on a frozen server", WriteConfig("s3.ini", {Branch3(frozen_copy, frozen.Port())}),
       [&] { return testsupport::StatementRunning(frozen.Connection(frozen_copy), kSales); },
       SIGTERM, true});
  for (const Case& c : cases) {
    const pid_t pid = Start(March(c.config));
    // Without this wait the signal could arrive while the program is still starting and the case
    // would test something else.
    ASSERT_TRUE(testsupport::WaitFor(c.ready, std::chrono::seconds(30))) << c.name;
    // The server is frozen after the statement has begun and before the clock starts, so it cannot
    // answer a request to cancel either.
    if (c.freeze) frozen.Freeze();
    const auto start = std::chrono::steady_clock::now();
    kill(pid, c.sig);
    const Ended e = Finish(pid, start, std::chrono::seconds(30));
    // The server runs again after the command has ended, so the end cannot have come from a late
    // answer.
    if (c.freeze) frozen.Thaw();
    // The usual code for an end by signal: 130 for SIGINT, which is 2, and 143 for SIGTERM, which
    // is 15. ExitCode would give -1 for a process killed by the signal itself, so the command must
    // catch it and exit on its own.
    EXPECT_EQ(ExitCode(e.status), 128 + c.sig) << c.name << "\n" << e.err;
    EXPECT_EQ(e.err, std::string("Execução interrompida pelo sinal ") +
                         (c.sig == SIGINT ? "SIGINT" : "SIGTERM") + ".\n")
        << c.name;
    EXPECT_EQ(e.out, "") << c.name;
    // Loosely: two grace periods of a second, however loaded the machine,
    // and still far below the minute that the statement or the connection
    // timeout would take had the signal not ended the run.
    EXPECT_LT(e.seconds, 20.0) << c.name;
  }
  // The long statement was stopped, not left running on the server.
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return !testsupport::StatementRunning(slow.connection, kSales); },
                           std::chrono::seconds(5)));
}

// [database] statement_timeout on the built command: a statement that runs
// for a minute on a server that answers, and the same on a server frozen in
// the middle of it, end the run after the timeout with its message.
TEST_F(Cli, StatementTimeoutEndsALongOrFrozenStatement) {
  const auto slow = testsupport::CreateDatabase(
      "cli_branch_slow",
      fixtures::With(fixtures::BranchData(), testsupport::SlowColourStatements()));
  testsupport::PrivateServer frozen("fb_cli_timeout");
  const fs::path frozen_copy = dir_ / "frozen_branch.fdb";
  fs::copy_file(slow.path, frozen_copy);
  constexpr const char* kSales = "select c.cod_prod";
  struct Case {
    const char* name;
    fs::path config;
    std::string connection;
    bool freeze;
  };
  const Case cases[] = {
      {"long statement", WriteConfig("t1.ini", {Branch3(slow.path)}, "statement_timeout = 2\n"),
       slow.connection, false},
      {"frozen server",
       WriteConfig("t2.ini", {Branch3(frozen_copy, frozen.Port())}, "statement_timeout = 2\n"),
       frozen.Connection(frozen_copy), true},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start(March(c.config));
    if (c.freeze) {
      ASSERT_TRUE(testsupport::WaitFor(
          [&] { return testsupport::StatementRunning(c.connection, kSales); },
          std::chrono::seconds(30)))
          << c.name;
      frozen.Freeze();
    }
    const Ended e = Finish(pid, start, std::chrono::seconds(30));
    if (c.freeze) frozen.Thaw();
    EXPECT_EQ(ExitCode(e.status), 1) << c.name << "\n" << e.err;
    const std::string address = c.connection.substr(0, c.connection.find(':'));
    EXPECT_EQ(e.err.rfind("O servidor da filial (" + address +
                              ") não respondeu durante a leitura: tempo esgotado (2 s, "
                              "configuração [database] statement_timeout).\nDetalhe: ",
                          0),
              0u)
        << c.name << "\n"
        << e.err;
    EXPECT_EQ(e.out, "") << c.name;
    EXPECT_GE(e.seconds, 1.9) << c.name;
    // The statement would run for a minute and the frozen server never
    // answers: a bound well below that tells a cancelled run from one that
    // waited, and leaves room for a start under sanitizers on a busy machine.
    EXPECT_LT(e.seconds, 25.0) << c.name;
  }
  // The long statement was stopped on the server.
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return !testsupport::StatementRunning(slow.connection, kSales); },
                           std::chrono::seconds(5)));
}

// ---- the journal of hand-offs ----------------------------------------------

// The TSV rows of processar by product, colour name and size: ENVIAR, POSSIV
// and EM_ORCAMENTO.
std::map<std::string, std::string> PendingRows(const std::string& tsv) {
  std::map<std::string, std::string> rows;
  const auto lines = Lines(tsv);
  if (lines.empty()) return rows;
  EXPECT_EQ(lines.front(),
            "CODIGO\tNOME\tNOME_COR\tTAMANHO\tORC_VENDA\tDEVOLUCAO\tJA_ENVIADO\tENVIAR\tESTOQUE\t"
            "POSSIV\tEM_ORCAMENTO");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f;
    std::istringstream in(lines[i]);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    f.resize(11);
    rows[f[0] + " " + f[2] + " " + f[3]] = f[7] + " " + f[9] + " " + f[10];
  }
  return rows;
}

// A date as the store's SQL takes it.
std::string SqlDay(env::Date d) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()), static_cast<int>(d.year()));
  return text;
}

TEST_F(Cli, WhatWasHandedOffIsPendingUntilShippedCancelledOrExpired) {
  fs::create_directories(temp_);
  const std::string run = std::string(kMarch) + " --descontar-pendentes" + Config();
  // Nothing handed off yet: nothing is pending and the column is empty.
  Result r = Run("processar --tsv" + run);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::map<std::string, std::string> before = PendingRows(r.out);
  EXPECT_EQ(before.at("P1 Azul M"), "7 2 ");

  r = Run("orcamento --sim" + run);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out).back(), "Proposta: 1");

  // The second time, what the first handed off is taken from ENVIAR before
  // the stock applies: what it covered whole gives 0.
  r = Run("processar --tsv" + run);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PendingRows(r.out), (std::map<std::string, std::string>{
                                    {"C1 Azul p", "0 0 3"},
                                    {"P1 Azul M", "5 2 2"},
                                    {"P1 Preto M", "4 3 3"},
                                    {"P1 Vermelho M", "2 2 5"},
                                    {"P2 Azul G", "-3 0 0"},
                                    {"P3 Azul U", "6 0 0"},
                                    {"P4 Azul U", "1 0 0"},
                                    {"P5 Azul U", "0 0 1.75"},
                                }));
  // Shown without being deducted with --pendentes; the plain grid says so.
  r = Run("processar --tsv --pendentes" + std::string(kMarch) + Config());
  EXPECT_EQ(PendingRows(r.out).at("P1 Azul M"), "7 2 2");
  r = Run("processar --pendentes" + std::string(kMarch) + Config());
  EXPECT_NE(Lines(r.out).front().find("Saldo à Enviar  Em orçamento"), std::string::npos) << r.out;

  // Shipments to the branch from the proposal's day on close it, whatever
  // the period and the letter case, never below 0.
  testsupport::RunStatements(store_, {
      "insert into NOTA_PUBL values (300, 'NF', '" + SqlDay(env::Today()) + "', 'N', 2, 2)",
      "insert into ITENS_SAIDA_COR values (300, 'NF', 'P1', 'M', 3, 1.5)",
      "insert into ITENS_SAIDA_COR values (300, 'NF', 'C1', 'P', 3, 10)",
      // Before the proposal's day: no part of it.
      "insert into NOTA_PUBL values (301, 'NF', '" +
          SqlDay(env::Date{std::chrono::sys_days{env::Today()} - std::chrono::days{1}}) +
          "', 'N', 1, 1)",
      "insert into ITENS_SAIDA_COR values (301, 'NF', 'P1', 'M', 9, 3)",
  });
  r = Run("processar --tsv" + run);
  auto rows = PendingRows(r.out);
  EXPECT_EQ(rows.at("P1 Azul M"), "6.5 2 0.5");
  EXPECT_EQ(rows.at("C1 Azul p"), "3 3 0");
  EXPECT_EQ(rows.at("P1 Preto M"), "4 3 3");

  // Cancelled, the proposal gives the need back; nothing is pending then.
  r = Run("historico --cancelar 1" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Orçamento 1 cancelado.\n");
  r = Run("processar --tsv" + run);
  EXPECT_EQ(PendingRows(r.out), before);

  // One older than the expiry days no longer counts.
  journal::Place place = journal::PlaceOf(env::Settings::LoadFile(config_));
  journal::Proposal old;
  old.moment = env::Now() - std::chrono::days{16};
  old.branch = 3;
  old.items.push_back({"P1", "M", 3, "Azul", 0, 0, {}, {}, 0, 4, 0, {}});
  journal::Journal::ForWriting(place).Record(old);
  r = Run("processar --tsv" + run);
  EXPECT_EQ(PendingRows(r.out), before);
  // Kept open longer, it counts again, less the shipments from its own day
  // on (the 1.5 of today).
  const fs::path longer =
      WriteConfig("longer.ini", {Branch3(testsupport::DataDir() / "cli_branch.fdb")},
                  "\n[journal]\nexpiry_days = 20\nfile = " + place.file.string() + "\n");
  r = Run("processar --tsv" + std::string(kMarch) + " --descontar-pendentes --config '" +
          longer.string() + "'");
  EXPECT_EQ(PendingRows(r.out).at("P1 Azul M"), "4.5 2 2.5");
}

TEST_F(Cli, HistoricoListsShowsAndCancelsTheProposals) {
  fs::create_directories(temp_);
  ASSERT_EQ(Run("orcamento --sim" + std::string(kMarch) + " --tipo 2" + Config()).code, 0);
  ASSERT_EQ(Run("orcamento --sim" + std::string(kMarch) + " --descontar" + Config()).code, 0);

  Result r = Run("historico --tsv" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0],
            "NUMERO\tDATA_HORA\tUSUARIO\tUSUARIO_CONFIG\tFILIAL\tNOME_FILIAL\tINICIO\tFIM\tITENS\t"
            "UNIDADES\tSITUACAO");
  EXPECT_EQ(lines[1].rfind("2\t", 0), 0u) << lines[1];  // newest first
  EXPECT_NE(lines[2].find("\t3\tFilial Centro\t01/03/2024\t31/03/2024\t5\t14.75\taberta"),
            std::string::npos)
      << lines[2];
  EXPECT_NE(lines[2].find("\t" + testsupport::FirebirdUser() + "\t"), std::string::npos);

  r = Run("historico --filial 4" + Config());
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;  // titles alone
  r = Run("historico --tsv --desde 01/01/2020 --filial 3" + Config());
  EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;

  // One proposal's items with what they were computed from.
  r = Run("historico --mostrar 1 --tsv" + Config());
  ASSERT_EQ(r.code, 0) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0],
            "CODIGO\tTAMANHO\tCOR\tNOME_COR\tORC_VENDA\tDEVOLUCAO\tJA_ENVIADO\tEM_ORCAMENTO\t"
            "ENVIAR\tPOSSIV\tESTOQUE\tESTOQUE_FILIAL");
  std::vector<std::string> items(lines.begin() + 1, lines.end());
  std::sort(items.begin(), items.end());
  // The branch's stock as read: it has none of P1 M 3.
  EXPECT_EQ(items[1], "P1\tM\t3\tAzul\t10\t3\t\t\t7\t2\t2\t0");
  r = Run("historico --mostrar 2" + Config());
  EXPECT_NE(r.out.find("Descontar envios já efetivados: S"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Gerado por: orcamento"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SHA-256: cnpj.xml "), std::string::npos) << r.out;

  r = Run("historico --cancelar 2" + Config());
  EXPECT_EQ(r.code, 0) << r.err;
  r = Run("historico --tsv" + Config());
  EXPECT_NE(Lines(r.out)[1].find("\tcancelada"), std::string::npos) << r.out;

  struct Case {
    const char* args;
    int code;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {"historico --cancelar 2", 1, "O orçamento de número 2 já está cancelado.\n"},
           {"historico --cancelar 9", 1, "Não há orçamento de número 9 no histórico.\n"},
           {"historico --mostrar 9", 1, "Não há orçamento de número 9 no histórico.\n"},
           {"historico --mostrar x", 2, "Número de orçamento inválido: \"x\".\n"},
       }) {
    r = Run(std::string(c.args) + Config());
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.args;
  }
}

TEST_F(Cli, AJournalThatCannotBeUsedStillHandsOffAndSaysSoWithItsExitCode) {
  fs::create_directories(temp_);
  const fs::path damaged = dir_ / "danificado.sqlite";
  std::ofstream(damaged, std::ios::binary) << std::string(5000, 'x');
  const std::string down =
      "127.0.0.1/" + std::to_string(testsupport::UnusedPort()) + ":/nada/historico.fdb";
  struct Case {
    const char* what;
    std::string journal_lines;
    std::string told;
  };
  for (const Case& c : std::vector<Case>{
           {"damaged file", "file = " + damaged.string(), "danificado"},
           {"Firebird down", "database = " + down, "[journal] database"}}) {
    SCOPED_TRACE(c.what);
    const fs::path config = WriteConfig(std::string("fault-") + c.what[0] + ".ini",
                                        {Branch3(testsupport::DataDir() / "cli_branch.fdb")},
                                        "\n[journal]\n" + c.journal_lines + "\n");
    fs::remove(temp_ / "cnpj.xml");
    const std::string options = std::string(kMarch) + " --config '" + config.string() + "'";
    Result r = Run("orcamento --sim" + options);
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_TRUE(fs::exists(temp_ / "cnpj.xml"));  // the host gets its quotation
    EXPECT_EQ(r.err.rfind("O orçamento foi gerado, mas não foi registrado no histórico", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 5u) << r.out;

    // Deducting what is pending needs the journal; showing it does not.
    r = Run("processar --descontar-pendentes" + options);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Descontar orçamentos pendentes"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    r = Run("processar --tsv --pendentes" + options);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("a coluna \"Em orçamento\" não foi preenchida"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Slurp(damaged), std::string(5000, 'x'));
}

TEST_F(Cli, TwoHandOffsAtOnceAreBothRecordedInEitherJournal) {
  fs::create_directories(temp_);
  const auto firebird = testsupport::CreateEmptyDatabase("cli_journal");
  struct Case {
    const char* what;
    std::string journal_lines;
  };
  for (const Case& c : std::vector<Case>{
           {"sqlite", "file = " + (dir_ / "dois.sqlite").string()},
           {"firebird", "database = " + firebird.connection}}) {
    SCOPED_TRACE(c.what);
    const fs::path config = WriteConfig(std::string("two-") + c.what + ".ini",
                                        {Branch3(testsupport::DataDir() / "cli_branch.fdb")},
                                        "\n[journal]\n" + c.journal_lines + "\n");
    const auto command = [&](int k) {
      return "cd '" + dir_.string() + "' && '" REPOSICAO_BIN "' orcamento --sim" +
             std::string(kMarch) + " --config '" + config.string() + "' >/dev/null 2>err" +
             std::to_string(k) + ".txt";
    };
    int codes[2] = {-1, -1};
    std::thread a([&] { codes[0] = std::system(command(0).c_str()); });
    std::thread b([&] { codes[1] = std::system(command(1).c_str()); });
    a.join();
    b.join();
    EXPECT_EQ(codes[0], 0) << Slurp(dir_ / "err0.txt");
    EXPECT_EQ(codes[1], 0) << Slurp(dir_ / "err1.txt");
    const Result r = Run("historico --tsv --config '" + config.string() + "'");
    EXPECT_EQ(Lines(r.out).size(), 3u) << r.out << r.err;
  }
}

// The store and the branches on a server of the test's own, frozen (SIGSTOP)
// at random moments of every command, then thawed once the command ended:
// each ends within its bound, the second a frozen server gets to answer a
// cancel and two for a loaded machine, with a timeout's text and a non-zero
// exit; one that ended before the freeze reached it ended well.
TEST_F(Cli, AServerFrozenAtAnyMomentEndsEveryCommandWithinItsBound) {
  testsupport::PrivateServer server("fb_cli_random");
  const auto store = testsupport::CreateDatabase(
      "cli_random_store",
      fixtures::With(fixtures::StoreData(),
                     {testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7))}));
  const auto branch = testsupport::CreateDatabase("cli_random_branch", fixtures::BranchData());
  fs::copy_file(store.path, dir_ / "store.fdb");
  store_ = server.Connection(dir_ / "store.fdb");
  std::vector<testsupport::BranchRow> rows;
  for (int n = 1; n <= 4; ++n) {
    const fs::path copy = dir_ / ("branch" + std::to_string(n) + ".fdb");
    fs::copy_file(branch.path, copy);
    rows.push_back({4217, n, "127.0.0.1", std::to_string(server.Port()), copy.string(),
                    "Filial " + std::to_string(n)});
  }
  const fs::path config =
      WriteConfig("random.ini", rows, "statement_timeout = 1\nconnect_timeout = 1\n");
  // The run that times a command is not under test: on a loaded machine a
  // server just thawed may take more than the 1 s bound to let it in.
  const fs::path timing_config =
      WriteConfig("random-timing.ini", rows, "statement_timeout = 20\nconnect_timeout = 20\n");
  const auto timing = [&](std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == config.string()) arg = timing_config.string();
    }
    return args;
  };
  const std::vector<std::string> period = {"--inicio", "01/03/2024", "--fim", "31/03/2024",
                                           "--descontar", "--config", config.string()};
  const auto with_period = [&](std::vector<std::string> args) {
    args.insert(args.end(), period.begin(), period.end());
    return args;
  };
  const std::vector<std::vector<std::string>> commands = {
      with_period({"processar", "--filial", "3"}),
      with_period({"orcamento", "--filial", "3", "--sim"}),
      with_period({"excel", "resumido", "--filial", "3", "--saida", (dir_ / "r.xlsx").string()}),
      with_period({"grade", "--filial", "3", "--produto", "P1"}),
      with_period({"documentos", "--filial", "3", "--produto", "P1", "--tamanho", "M", "--cor",
                   "3", "--coluna", "vendas"}),
      with_period({"distribuir", "--filiais", "todas", "--paralelo", "4"}),
  };
  fs::create_directories(temp_);
  std::mt19937 random(std::random_device{}());
  int stopped = 0;  // runs the freeze met; a quick one may end before it
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const auto began = std::chrono::steady_clock::now();
    const Ended whole = Finish(Start(timing(command)), began, std::chrono::seconds(60));
    ASSERT_EQ(ExitCode(whole.status), 0) << whole.err;
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Early in the run: its start (the settings, the directory) is
      // outside the servers.
      std::uniform_real_distribution<double> at(0.0, whole.seconds * 0.8);
      const double moment = at(random);
      SCOPED_TRACE(moment);
      const pid_t pid = Start(command);
      std::this_thread::sleep_for(std::chrono::duration<double>(moment));
      server.Freeze();
      const auto frozen = std::chrono::steady_clock::now();
      const Ended e = Finish(pid, frozen, std::chrono::seconds(30));
      server.Thaw();
      if (ExitCode(e.status) == 0) {
        EXPECT_LT(e.seconds, 1.0) << "waited on the frozen server and said nothing";
        continue;
      }
      ++stopped;
      EXPECT_LT(e.seconds, 1 + 1 + 2.0) << e.err;
      EXPECT_NE(e.err.find("tempo esgotado (1 s, configuração [database] "), std::string::npos)
          << e.err;
    }
  }
  EXPECT_GT(stopped, 0) << "no freeze met a run";
}

}  // namespace
