// reposicao distribuir: the grids of several branches computed at once, each
// on connections of its own, the head store's stock read once and split
// across the branches that need it; optionally one hand-off folder per
// branch.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/answers.h"
#include "cli/branch_list.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/grid_text.h"
#include "cli/handoff_journal.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/process_guard.h"
#include "cli/run.h"
#include "cli/settings_file.h"
#include "cli/stderr_dialogs.h"
#include "cli/usage.h"
#include "directory/uquorin_param.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"
#include "platform/env/system_reason.h"
#include "platform/ui/progress.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/choices.h"
#include "replenishment/stock/allocation.h"
#include "replenishment/stock/shared_stock.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultParallel = 4;
constexpr int kMostParallel = 64;

struct Request {
  bool all = false;
  std::vector<std::int32_t> branches;  // in the order given
  replenishment::SplitRules split;
  int parallel = kDefaultParallel;
  std::optional<fs::path> output;
  bool tsv = false;
};

std::vector<std::int32_t> ParseBranches(const std::string& text) {
  std::vector<std::int32_t> numbers;
  std::set<std::int32_t> seen;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    const auto number = env::ParseInt32(part);
    if (!number) throw UsageError("Filial inválida em --filiais: \"" + part + "\".");
    if (!seen.insert(*number).second) {
      throw UsageError("Filial repetida em --filiais: " + std::to_string(*number) + ".");
    }
    numbers.push_back(*number);
  }
  if (numbers.empty() || text.back() == ',') {
    throw UsageError("Informe as filiais em --filiais (1,3,5 ou todas).");
  }
  return numbers;
}

// The folder of a branch's hand-off: two digits at least.
std::string FolderName(std::int32_t branch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(branch));
  return buf;
}

std::string BranchLabel(std::int32_t number, const std::string& name) {
  std::string label = "Filial " + FolderName(number);
  if (!name.empty()) label += " (" + TextCell(name, false) + ")";
  return label;
}

// A new empty folder beside the branch folders, removed with what it holds
// unless Keep is called.
class StagingFolder {
 public:
  StagingFolder(const fs::path& parent, const std::string& name) {
    std::string pattern = (parent / ("." + name + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("Não foi possível criar uma pasta em \"" + parent.string() +
                               "\": " + env::SystemReason(errno) + ".");
    }
    path_ = pattern;
  }
  ~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

[[noreturn]] void ThrowPlacing(const fs::path& target, int error) {
  throw std::runtime_error("Não foi possível gravar a pasta \"" + target.string() +
                           "\": " + env::SystemReason(error) + ".");
}

// Puts the folder `ready` in place of `target`: at once when there is none,
// else exchanged with the old one in one step, the old one left at `ready`
// for its owner to remove. A reader sees the old folder whole or the new one
// whole, never a mix.
void PlaceFolder(const fs::path& ready, const fs::path& target) {
  if (::rename(ready.c_str(), target.c_str()) == 0) return;
  const int error = errno;
  if (error != EEXIST && error != ENOTEMPTY) ThrowPlacing(target, error);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(target, ec))) ThrowPlacing(target, ENOTDIR);
  if (::renameat2(AT_FDCWD, ready.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    ThrowPlacing(target, errno);
  }
}

// The three hand-off files of one branch in output/NN, written whole or not
// at all: the hand-off writes them into a folder of its own beside, which is
// then put in place.
replenishment::HandoffResult WriteBranchFolder(const fs::path& output, std::int32_t branch,
                                               memtable::Table& grid, const std::string& cnpj,
                                               const std::string& sale_type) {
  const fs::path target = output / FolderName(branch);
  const StagingFolder staging(output, FolderName(branch));
  // The hand-off writes into <windows>/temp: the staging folder plays the
  // Windows folder and its "temp" becomes the branch's folder.
  const fs::path ready = replenishment::HandoffFolder(staging.Path());
  fs::create_directory(ready);
  YesDialogs asked_already;
  replenishment::QuotationTables tables;
  ui::CountingProgress progress;
  replenishment::HandoffContext context{grid,     cnpj,          sale_type,     tables,
                                        progress, asked_already, staging.Path()};
  replenishment::HandoffResult result = replenishment::GerarOrcamento(context);
  if (result.outcome != replenishment::HandoffOutcome::Written) {
    throw std::runtime_error("O orçamento não foi gerado.");
  }
  PlaceFolder(ready, target);
  result.cnpj_file = target / result.cnpj_file.filename();
  result.item_file = target / result.item_file.filename();
  result.colour_file = target / result.colour_file.filename();
  return result;
}

// One branch of the run: its grid once computed, else the messages that
// stopped it.
struct BranchRun {
  std::int32_t number = 0;
  std::string name;
  bool computed = false;
  std::vector<std::string> messages;
  std::unique_ptr<memtable::Table> grid;
  GridText text;  // the grid's cells, formatted beside the other branches'
  std::vector<double> allocated;  // per grid row
  std::string cnpj;
  std::vector<replenishment::BranchFigures> branch;  // per grid row, for the journal
  double need = 0;
  double given = 0;
};

// The branch list as rows of values, read by every worker into a list of
// its own.
using ListRows = std::vector<std::vector<memtable::Value>>;

ListRows Snapshot(memtable::Table& cds1) {
  ListRows rows;
  const std::size_t fields = cds1.FieldDefs().size();
  for (std::size_t r = 0; r < cds1.StoredRowCount(); ++r) {
    std::vector<memtable::Value> row;
    for (std::size_t f = 0; f < fields; ++f) row.push_back(cds1.ValueAt(r, f));
    rows.push_back(std::move(row));
  }
  return rows;
}

void Restore(const ListRows& rows, memtable::Table& cds1) {
  cds1.CreateDataSet();
  const auto& defs = cds1.FieldDefs();
  for (const auto& row : rows) {
    cds1.Append();
    for (std::size_t f = 0; f < defs.size(); ++f) cds1.Set(defs[f].name, row[f]);
    cds1.Post();
  }
}

// A worker's own data module and branch list, used for one branch after
// another as the screen uses its own.
struct Worker {
  explicit Worker(const ListRows& list) { Restore(list, cds1); }
  shell::TDados dados;
  memtable::Table cds1{"cds1", directory::BranchListFields()};
};

void ComputeBranch(BranchRun& run, Worker& worker, replenishment::ProcessChoices choices,
                   const fs::path& working_folder, replenishment::SharedStock& stock,
                   const replenishment::PendingReader& pending, bool tsv) {
  ui::RecordingDialogs dialogs;
  try {
    memtable::Table& cds1 = worker.cds1;
    run.grid = std::make_unique<memtable::Table>("cds3", replenishment::GridFields());
    choices.branch_number = run.number;
    choices.branch_name_shown = replenishment::ChooseBranch(cds1, run.number);
    replenishment::GridSummary summary;
    replenishment::ProcessContext context{cds1, *run.grid, worker.dados, dialogs,
                                          working_folder};
    context.stock = stock.Source();
    context.pending = pending;
    run.computed = replenishment::Processar(choices, context, summary) ==
                   replenishment::ProcessOutcome::Computed;
    run.cnpj = summary.branch_cnpj;
    run.branch = std::move(summary.branch);
    if (run.computed) run.text = GridCells(*run.grid, tsv);
  } catch (const std::exception& e) {
    run.computed = false;
    dialogs.ShowError(e.what());
  }
  run.messages = dialogs.Texts();
  if (!run.computed) run.grid.reset();
}

// Computes the branches, at most `parallel` at once, each worker with its
// own store and branch connections.
void ComputeAll(std::vector<BranchRun>& runs, const ListRows& list,
                const replenishment::ProcessChoices& choices, int parallel,
                replenishment::SharedStock& stock, bool tsv) {
  const fs::path working_folder = fs::current_path();
  // Each branch reads the journal on a connection of its own.
  const replenishment::PendingReader pending =
      choices.deduct_pending ? replenishment::JournalPending(env::CurrentSettings())
                             : replenishment::PendingReader{};
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::optional<Worker> worker;
    for (std::size_t i = next++; i < runs.size(); i = next++) {
      if (Interrupted()) return;
      try {
        if (!worker) worker.emplace(list);
      } catch (const std::exception& e) {
        runs[i].messages = {e.what()};
        continue;
      }
      ComputeBranch(runs[i], *worker, choices, working_folder, stock, pending, tsv);
    }
  };
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(parallel), runs.size());
  std::vector<std::thread> workers;
  try {
    // The stock is read while the first branches connect and sell; without
    // this thread the first branch to need it reads it.
    workers.emplace_back([&stock] { stock.Prepare(); });
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: those started and this one do the work.
  }
  work();
  for (std::thread& w : workers) w.join();
}

void PrintMessages(const BranchRun& run) {
  for (const std::string& m : run.messages) PrintMessage(BranchLabel(run.number, run.name) + ": " + m);
}

void PrintGrids(std::vector<BranchRun>& runs, bool tsv) {
  GridText all;  // TSV: one table, the branch in a column of its own
  bool first = true;
  for (BranchRun& run : runs) {
    if (!run.computed) continue;
    GridText& text = run.text;
    // The allocated quantity stands where the screen shows "Saldo à Enviar".
    const auto column = std::find(text.fields.begin(), text.fields.end(), "POSSIV");
    if (column != text.fields.end()) {
      const auto i = static_cast<std::size_t>(column - text.fields.begin());
      text.fields[i] = "ALOCADO";
      text.titles[i] = "Alocado";
      for (std::size_t r = 0; r < text.rows.size(); ++r) {
        text.rows[r][i] = NumberCell(run.allocated[r], tsv);
      }
    }
    if (tsv) {
      if (all.fields.empty()) {
        all.fields = text.fields;
        all.fields.insert(all.fields.begin(), "FILIAL");
      }
      for (auto& row : text.rows) {
        row.insert(row.begin(), std::to_string(run.number));
        all.rows.push_back(std::move(row));
      }
      continue;
    }
    if (!first) std::cout << '\n';
    first = false;
    std::cout << BranchLabel(run.number, run.name) << '\n';
    PrintTable(std::cout, text.titles, text.rows, text.number);
    std::cout << "Total: " << NumberCell(run.given, false) << '\n';
  }
  if (tsv) PrintTsv(std::cout, all.fields, all.rows);
}

void PrintSummary(const std::vector<BranchRun>& runs) {
  GridText text;
  text.titles = {"Filial", "Nome", "Necessidade", "Alocado", "Falta"};
  text.number = {true, false, true, true, true};
  double need = 0, given = 0;
  for (const BranchRun& run : runs) {
    if (!run.computed) continue;
    text.rows.push_back({FolderName(run.number), TextCell(run.name, false),
                         NumberCell(run.need, false), NumberCell(run.given, false),
                         NumberCell(run.need - run.given, false)});
    need += run.need;
    given += run.given;
  }
  text.rows.push_back({"", "Total", NumberCell(need, false), NumberCell(given, false),
                       NumberCell(need - given, false)});
  std::cout << "\nResumo\n";
  PrintTable(std::cout, text.titles, text.rows, text.number);
}

// The split of each computed grid, with need and allocation summed per
// branch.
void Split(std::vector<BranchRun>& runs, const replenishment::SplitRules& rules) {
  std::vector<const memtable::Table*> grids;
  std::vector<std::int32_t> numbers;
  std::vector<BranchRun*> computed;
  for (BranchRun& run : runs) {
    if (!run.computed) continue;
    grids.push_back(run.grid.get());
    numbers.push_back(run.number);
    computed.push_back(&run);
  }
  auto given = replenishment::AllocateGrids(grids, numbers, rules);
  for (std::size_t g = 0; g < computed.size(); ++g) {
    BranchRun& run = *computed[g];
    const memtable::Table& grid = *run.grid;
    const std::size_t to_send = grid.FieldIndex("ENVIAR");
    for (std::size_t row = 0; row < given[g].size(); ++row) {
      const memtable::Value need = grid.ValueAt(row, to_send);
      if (const auto* n = std::get_if<double>(&need); n != nullptr && *n > 0) run.need += *n;
      run.given += given[g][row];
    }
    run.allocated = std::move(given[g]);
  }
}

// The hand-off sends what was allocated: it goes into POSSIV.
void PutAllocatedInGrid(BranchRun& run) {
  memtable::Table& grid = *run.grid;
  std::size_t row = 0;
  for (grid.First(); !grid.Eof(); grid.Next(), ++row) {
    grid.Edit();
    grid.Set("POSSIV", run.allocated[row]);
    grid.Post();
  }
  grid.First();
}

Request ReadRequest(const Options& o) {
  Request r;
  const std::string branches = Required(o, "filiais");
  if (branches == "todas") {
    r.all = true;
  } else {
    r.branches = ParseBranches(branches);
  }
  if (const auto it = o.values.find("criterio"); it != o.values.end()) {
    if (it->second == "prioridade") {
      r.split.rule = replenishment::AllocationRule::Priority;
    } else if (it->second == "cobertura") {
      // The branches' own stock and sales per day are not read yet.
      throw UsageError(
          "O critério cobertura precisa do estoque e da venda por dia de cada filial, que "
          "esta versão ainda não lê das filiais.");
    } else if (it->second != "proporcional") {
      throw UsageError("Critério inválido: \"" + it->second +
                       "\" (proporcional, prioridade ou cobertura).");
    }
  }
  if (const auto it = o.values.find("reserva"); it != o.values.end()) {
    const auto reserve = replenishment::ParseReserve(it->second);
    if (!reserve) {
      throw UsageError("Valor inválido de --reserva: \"" + it->second +
                       "\" (unidades, 0 ou mais, ou uma porcentagem de 0% a 100%).");
    }
    r.split.reserve = *reserve;
  }
  if (const auto it = o.values.find("minimo"); it != o.values.end()) {
    const auto minimum = replenishment::ParseMinimum(it->second);
    if (!minimum) {
      throw UsageError("Valor inválido de --minimo: \"" + it->second +
                       "\" (um número inteiro de unidades, 0 ou mais).");
    }
    r.split.minimum = *minimum;
  }
  if (const auto it = o.values.find("paralelo"); it != o.values.end()) {
    const auto n = env::ParseInt32(it->second);
    if (!n || *n < 1 || *n > kMostParallel) {
      throw UsageError("Valor inválido de --paralelo: \"" + it->second + "\" (de 1 a " +
                       std::to_string(kMostParallel) + ").");
    }
    r.parallel = *n;
  }
  if (const auto it = o.values.find("saida"); it != o.values.end()) r.output = fs::path(it->second);
  r.tsv = o.Has("tsv");
  return r;
}

// The folder of the hand-offs is made when missing, and must take new
// folders, before anything runs.
void CheckOutput(const fs::path& output) {
  std::error_code ec;
  fs::create_directories(output, ec);
  if (!fs::is_directory(output)) {
    throw std::runtime_error("Não foi possível criar a pasta de saída \"" + output.string() +
                             "\"" + (ec ? ": " + env::SystemReason(ec.value()) : "") + ".");
  }
  const StagingFolder probe(output, "teste");
}

}  // namespace

int Distribuir(int argc, char** argv) {
  const Options o = Parse(argc, argv,
                          {"filiais", "inicio", "fim", "tipo", "config", "criterio", "paralelo",
                           "saida", "reserva", "minimo"},
                          {"descontar", "descontar-pendentes", "help", "tsv", "sim"});
  if (o.Has("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (!o.positional.empty()) throw UsageError("Argumento inesperado: " + o.positional[0] + ".");
  const Request request = ReadRequest(o);
  replenishment::ProcessChoices choices = ReadPeriodOptions(o);
  // Only the hand-off folders take the code.
  if (request.output) RequireWholeSaleType(choices.sale_type_code);
  UseConfig(o);
  if (request.output) CheckOutput(*request.output);

  StderrDialogs dialogs;
  shell::TDados dados;
  memtable::Table cds1("cds1", directory::BranchListFields());
  if (!LoadBranches(dados, cds1, dialogs)) return kExitMessage;
  if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
    choices.sale_type_named = replenishment::SaleTypeNamed(dados, choices.sale_type_code);
  }

  std::vector<std::int32_t> numbers = request.branches;
  if (request.all) {
    std::set<std::int32_t> seen;
    for (cds1.First(); !cds1.Eof(); cds1.Next()) {
      if (!cds1.IsNull("NUMERO") && seen.insert(cds1.AsInteger("NUMERO")).second) {
        numbers.push_back(cds1.AsInteger("NUMERO"));
      }
    }
    if (numbers.empty()) {
      PrintMessage("O cadastro de filiais não tem nenhuma filial.");
      return kExitMessage;
    }
  }
  std::vector<BranchRun> runs(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    runs[i].number = numbers[i];
    runs[i].name = replenishment::ChooseBranch(cds1, numbers[i]);
  }

  {
    // The stock on a store connection of its own, shared by the branches.
    shell::TDados store;
    replenishment::SharedStock stock(store);
    ComputeAll(runs, Snapshot(cds1), choices, request.parallel, stock, request.tsv);
  }
  if (Interrupted()) return kExitMessage;

  std::size_t left_out = 0;
  for (const BranchRun& run : runs) {
    PrintMessages(run);
    if (!run.computed) ++left_out;
  }
  if (left_out == runs.size()) return kExitMessage;

  Split(runs, request.split);
  PrintGrids(runs, request.tsv);
  if (!request.tsv) PrintSummary(runs);

  if (request.output) {
    YesDialogs yes;
    TerminalDialogs ask;
    ui::Dialogs& question = o.Has("sim") ? static_cast<ui::Dialogs&>(yes) : ask;
    if (question.AskYesNo("ATENÇÃO", "Deseja gerar o Orçamento da Reposição agora?") !=
        ui::Answer::Yes) {
      PrintMessage("Orçamentos não gerados.");
      return kExitMessage;
    }
    // The hand-off reports go to standard error with TSV, keeping the
    // output one table.
    std::ostream& report = request.tsv ? std::cerr : std::cout;
    if (!request.tsv) report << '\n';
    std::size_t not_recorded = 0;
    for (BranchRun& run : runs) {
      if (Interrupted()) break;  // the folders written stay whole
      if (!run.computed) continue;
      if (run.grid->RecordCount() == 0) {
        PrintMessage(BranchLabel(run.number, run.name) +
                     ": nenhuma venda no período; nenhum orçamento gravado.");
        continue;
      }
      try {
        PutAllocatedInGrid(run);
        const auto written = WriteBranchFolder(*request.output, run.number, *run.grid, run.cnpj,
                                               choices.sale_type_code);
        replenishment::ProcessChoices made_of = choices;
        made_of.branch_number = run.number;
        const std::optional<std::int64_t> number = RecordHandoff(
            *run.grid, written,
            {"distribuir", made_of, run.name, run.cnpj, choices.sale_type_code, &run.branch},
            BranchLabel(run.number, run.name) + ": ");
        if (!number) ++not_recorded;
        report << BranchLabel(run.number, run.name) << ": "
               << written.cnpj_file.parent_path().string() << " (itens: " << written.items
               << ", cores: " << written.colour_rows
               << (number ? ", proposta: " + std::to_string(*number) : std::string()) << ")\n";
      } catch (const std::exception& e) {
        PrintMessage(BranchLabel(run.number, run.name) + ": " + e.what());
        ++left_out;
      }
    }
    if (left_out == 0 && not_recorded > 0) return kExitNotRecorded;
  }
  return left_out == 0 ? 0 : kExitSomeLeftOut;
}

}  // namespace cli
