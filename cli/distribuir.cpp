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
#include "replenishment/handoff/branch_folders.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/choices.h"
#include "replenishment/run/distribution.h"
#include "replenishment/stock/allocation.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Used when --paralelo is absent; ReadRequest accepts 1 up to kMostParallel.
constexpr int kDefaultParallel = 4;
constexpr int kMostParallel = 64;

// The options of this subcommand alone; the period and sale type go into ProcessChoices. When all
// is true, branches stays empty and BranchNumbers takes the numbers from the branch list. Without
// an output no folder is written and the hand-off question is not asked.
struct Request {
  bool all = false;
  std::vector<std::int32_t> branches;  // in the order given
  replenishment::SplitRules split;
  int parallel = kDefaultParallel;
  std::optional<fs::path> output;
  bool tsv = false;
};

// Reads "5,1,3" as 5, 1, 3, keeping that order, which decides who is served first under the
// priority rule. Repeats are found by number and refused, so a branch cannot enter the split
// twice.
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
  // getline yields no empty last part for "1,3,", so the trailing comma is looked for in the text
  // itself. The test for no numbers comes first because back() must not be called on an empty
  // text.
  if (numbers.empty() || text.back() == ',') {
    throw UsageError("Informe as filiais em --filiais (1,3,5 ou todas).");
  }
  return numbers;
}

// Uses the same number form as the branch's folder, so messages and folders can be matched. The
// name is left out when empty, as it may be for a branch that was not computed.
std::string BranchLabel(std::int32_t number, const std::string& name) {
  std::string label = "Filial " + replenishment::BranchFolderName(number);
  if (!name.empty()) label += " (" + TextCell(name, false) + ")";
  return label;
}

using BranchRun = replenishment::DistributedBranch;

void PrintMessages(const BranchRun& run) {
  for (const std::string& m : run.messages) PrintMessage(BranchLabel(run.number, run.name) + ": " + m);
}

// runs[b] and texts[b] are the same branch, and text.rows[r] goes with run.allocated[r], so
// neither may be reordered between the computation and this call. It rewrites a column of texts
// and, with TSV, moves the rows out, so it can be called only once for the same texts.
void PrintGrids(std::vector<BranchRun>& runs, std::vector<GridText>& texts, bool tsv) {
  GridText all;  // TSV: one table, the branch in a column of its own
  bool first = true;
  for (std::size_t b = 0; b < runs.size(); ++b) {
    BranchRun& run = runs[b];
    if (!run.computed) continue;
    GridText& text = texts[b];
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
      // The first computed branch supplies the header for the whole table, so the grids must all
      // have the same columns in the same order. Two grids of 3 and 5 rows give one header and 8
      // rows.
      if (all.fields.empty()) {
        all.fields = text.fields;
        all.fields.insert(all.fields.begin(), "FILIAL");
      }
      for (auto& row : text.rows) {
        // Goes in front of the row just as FILIAL went in front of the header, keeping cells and
        // fields in step.
        row.insert(row.begin(), std::to_string(run.number));
        all.rows.push_back(std::move(row));
      }
      continue;
    }
    // Puts a blank line between tables but none before the first, even when the first branches
    // were skipped.
    if (!first) std::cout << '\n';
    first = false;
    std::cout << BranchLabel(run.number, run.name) << '\n';
    PrintTable(std::cout, text.titles, text.rows, text.number);
    std::cout << "Total: " << NumberCell(run.given, false) << '\n';
  }
  if (tsv) PrintTsv(std::cout, all.fields, all.rows);
}

// Branches that were not computed appear neither in the rows nor in the total. With needs of 10
// and 6 and 8 and 4 given, each row shows 2 missing and the total shows 16, 12 and 4.
void PrintSummary(const std::vector<BranchRun>& runs) {
  GridText text;
  text.titles = {"Filial", "Nome", "Necessidade", "Alocado", "Falta"};
  text.number = {true, false, true, true, true};
  double need = 0, given = 0;
  for (const BranchRun& run : runs) {
    if (!run.computed) continue;
    text.rows.push_back({replenishment::BranchFolderName(run.number), TextCell(run.name, false),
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

// Works on the options alone, without settings or database, so that a wrong value is refused
// before anything is opened.
Request ReadRequest(const Options& o) {
  Request r;
  const std::string branches = Required(o, "filiais");
  if (branches == "todas") {
    r.all = true;
  } else {
    r.branches = ParseBranches(branches);
  }
  // "proporcional" is accepted without setting anything: it relies on being the rule that
  // SplitRules starts with, the same as when the option is absent.
  if (const auto it = o.values.find("criterio"); it != o.values.end()) {
    if (it->second == "prioridade") {
      r.split.rule = replenishment::AllocationRule::Priority;
    } else if (it->second == "cobertura") {
      r.split.rule = replenishment::AllocationRule::Cover;
    } else if (it->second != "proporcional") {
      throw UsageError("Critério inválido: \"" + it->second +
                       "\" (proporcional, prioridade ou cobertura).");
    }
  }
  // When --reserva or --minimo is absent, its field keeps the value that SplitRules starts with.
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
  if (const auto it = o.values.find("saida"); it != o.values.end()) {
    // Refused here because an empty path stored in output would still count as a folder asked for.
    if (it->second.empty()) throw UsageError("Informe a pasta em --saida.");
    r.output = fs::path(it->second);
  }
  r.tsv = o.Has("tsv");
  return r;
}

// The branches to compute: those of --filiais, or with "todas" every
// branch of the list once, in its order; empty when the list has none.
std::vector<std::int32_t> BranchNumbers(const Request& request, memtable::Table& cds1) {
  // Numbers from --filiais are not compared with the branch list here.
  if (!request.all) return request.branches;
  std::vector<std::int32_t> numbers;
  std::set<std::int32_t> seen;
  for (cds1.First(); !cds1.Eof(); cds1.Next()) {
    // The null test has to come before the number is read. Repeats are skipped silently, unlike in
    // ParseBranches: rows 3, 1, 3 and a null give 3, 1.
    if (!cds1.IsNull("NUMERO") && seen.insert(cds1.AsInteger("NUMERO")).second) {
      numbers.push_back(cds1.AsInteger("NUMERO"));
    }
  }
  return numbers;
}

// Computes the branches, each on connections of its own, the stock on a
// store connection of its own shared by them; their grids' cells.
std::vector<GridText> ComputeRuns(std::vector<BranchRun>& runs,
                                  const replenishment::ProcessChoices& choices,
                                  memtable::Table& cds1, const Request& request) {
  // Sized before the workers start, so storing one branch's cells never moves the vector under
  // another worker. A branch whose callback is not called keeps an empty entry, which PrintGrids
  // skips because it is not computed.
  std::vector<GridText> texts(runs.size());
  shell::TDados store;
  replenishment::DistributionContext context{cds1, store, fs::current_path(), request.parallel};
  context.stop = [] { return Interrupted(); };
  // Each branch reads the journal on a connection of its own.
  if (choices.deduct_pending) context.pending = replenishment::JournalPending(env::CurrentSettings());
  // The cells are formatted by the worker, beside the other branches'.
  context.computed = [&](std::size_t i, BranchRun& run) {
    texts[i] = GridCells(*run.grid, request.tsv);
  };
  replenishment::ComputeBranches(runs, choices, context);
  return texts;
}

// Asks the hand-off question once and writes each computed branch's folder
// under --saida, each recorded in the journal; returns how many branches
// failed, or nullopt when the answer was No; not_recorded counts the folders
// written whose proposal the journal could not take.
std::optional<std::size_t> WriteFolders(std::vector<BranchRun>& runs, const Request& request,
                                        const replenishment::ProcessChoices& choices, bool yes,
                                        std::size_t& not_recorded) {
  const std::string& sale_type = choices.sale_type_code;
  YesDialogs answered_yes;
  TerminalDialogs ask;
  // The cast gives both sides of the choice the common type ui::Dialogs; the two classes do not
  // convert to each other.
  ui::Dialogs& question = yes ? static_cast<ui::Dialogs&>(answered_yes) : ask;
  if (question.AskYesNo("ATENÇÃO", "Deseja gerar o Orçamento da Reposição agora?") !=
      ui::Answer::Yes) {
    return std::nullopt;
  }
  // The hand-off reports go to standard error with TSV, keeping the
  // output one table.
  std::ostream& report = request.tsv ? std::cerr : std::cout;
  if (!request.tsv) report << '\n';
  std::size_t failed = 0;
  for (BranchRun& run : runs) {
    if (Interrupted()) break;  // the folders written stay whole
    if (!run.computed) continue;
    // A grid without rows is not a failure: the branch gets a message but no folder, and failed
    // stays as it is.
    if (run.grid->RecordCount() == 0) {
      PrintMessage(BranchLabel(run.number, run.name) +
                   ": nenhuma venda no período; nenhum orçamento gravado.");
      continue;
    }
    try {
      // Has to come before the folder is written and the proposal recorded, since both take their
      // quantities from run.grid.
      replenishment::PutAllocatedInGrid(run);
      const auto written = replenishment::WriteBranchFolder(*request.output, run.number,
                                                            *run.grid, run.cnpj, sale_type);
      // choices is shared by all the branches and has no branch number, so each record gets a copy
      // with its own.
      replenishment::ProcessChoices made_of = choices;
      made_of.branch_number = run.number;
      const std::optional<std::int64_t> number =
          RecordHandoff(*run.grid, written,
                        {"distribuir", made_of, run.name, run.cnpj, sale_type, &run.figures},
                        BranchLabel(run.number, run.name) + ": ");
      // The folder is already written at this point, so a proposal the journal did not take is
      // counted apart from the failures and the branch is still reported.
      if (!number) ++not_recorded;
      report << BranchLabel(run.number, run.name) << ": "
             << written.cnpj_file.parent_path().string() << " (itens: " << written.items
             << ", cores: " << written.colour_rows
             << (number ? ", proposta: " + std::to_string(*number) : std::string()) << ")\n";
    } catch (const std::exception& e) {
      // A failure in any step above costs only this branch; the loop goes on with the next one.
      PrintMessage(BranchLabel(run.number, run.name) + ": " + e.what());
      ++failed;
    }
  }
  return failed;
}

}  // namespace

// Checks the options, loads the settings and branch list, computes all the branches, splits the
// stock, prints, and only then offers the folders. The split needs every branch's need at once, so
// nothing is printed while branches are still being computed.
int Distribuir(int argc, char** argv) {
  const Options o = Parse(argc, argv,
                          {"filiais", "inicio", "fim", "tipo", "config", "criterio", "paralelo",
                           "saida", "reserva", "minimo", "cobertura"},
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
  // Done ahead of the branch list and the computation, so that if it throws, no time has been
  // spent on them.
  if (request.output) replenishment::PrepareBranchFolders(*request.output);

  StderrDialogs dialogs;
  // Created after UseConfig because the data module takes its settings at creation.
  shell::TDados dados;
  memtable::Table cds1("cds1", directory::BranchListFields());
  if (!LoadBranches(dados, cds1, dialogs)) return kExitMessage;
  if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
    // Looked up once, before the workers start; they all receive the same choices.
    choices.sale_type_named = replenishment::SaleTypeNamed(dados, choices.sale_type_code);
  }

  const std::vector<std::int32_t> numbers = BranchNumbers(request, cds1);
  // Only "todas" can lead here, since ParseBranches refuses an empty list.
  if (numbers.empty()) {
    PrintMessage("O cadastro de filiais não tem nenhuma filial.");
    return kExitMessage;
  }
  std::vector<BranchRun> runs(numbers.size());
  // runs keeps the order of --filiais, or of the branch list with "todas". The priority rule and
  // the printed output both depend on it.
  for (std::size_t i = 0; i < numbers.size(); ++i) runs[i].number = numbers[i];
  std::vector<GridText> texts = ComputeRuns(runs, choices, cds1, request);
  if (Interrupted()) return kExitMessage;

  // Counts the branches that were not computed and, further down, those whose folder failed. Of
  // three branches, one not computed and one failed folder make 2, and the exit code is
  // kExitSomeLeftOut; with all three not computed the command ends with kExitMessage before the
  // split.
  std::size_t left_out = 0;
  for (const BranchRun& run : runs) {
    PrintMessages(run);
    if (!run.computed) ++left_out;
  }
  if (left_out == runs.size()) return kExitMessage;
  if (request.split.rule == replenishment::AllocationRule::Cover) {
    // A branch whose own stock is not known cannot be served by cover:
    // nothing is split, printed or written.
    const std::string refusal = replenishment::CoverRefusal(runs);
    if (!refusal.empty()) {
      PrintMessage(refusal);
      return kExitUsage;
    }
  }

  // Comes before the printing, which reads the allocated and given quantities of each run.
  replenishment::SplitBranches(runs, request.split);
  PrintGrids(runs, texts, request.tsv);
  if (!request.tsv) PrintSummary(runs);

  if (request.output) {
    std::size_t not_recorded = 0;
    const auto failed = WriteFolders(runs, request, choices, o.Has("sim"), not_recorded);
    // An empty result means the answer was No, which differs from 0, where no folder failed. The
    // grids have been printed by then and stay valid.
    if (!failed) {
      PrintMessage("Orçamentos não gerados.");
      return kExitMessage;
    }
    left_out += *failed;
    // A branch left out outranks a proposal that was not recorded: this code is returned only when
    // every branch was computed and no folder failed.
    if (left_out == 0 && not_recorded > 0) return kExitNotRecorded;
  }
  return left_out == 0 ? 0 : kExitSomeLeftOut;
}

}  // namespace cli
