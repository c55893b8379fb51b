/*
 * Turns a subcommand's arguments into a computed grid. ParseRun sorts argv into an Options,
 * ReadRunOptions checks them and loads the settings file, and Compute works on the Run made from
 * those choices: branch list, branch name, then the grid. Wrong options leave as a UsageError,
 * while Compute answers false for a run that stopped. The settings are shared by the whole
 * process, so they have to be in place before a Run, and the data module inside it, is created.
 * StderrDialogs and the progress lines both write through PrintMessage, which falls silent after
 * an interruption.
 */
#include "cli/common.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "cli/process.h"
#include "directory/scrambled.h"
#include "directory/uquorin_param.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "replenishment/run/choices.h"

namespace cli {

// One string made of adjacent literals, so each line carries its own line end. Backslashes meant
// for the reader are doubled.
const char* const kUsage =
    "Uso: reposicao SUBCOMANDO [opções]\n"
    "\n"
    "Subcomandos:\n"
    "  processar   calcula a reposição de uma filial e mostra a grade\n"
    "              --filial N --inicio dd/mm/aaaa --fim dd/mm/aaaa\n"
    "              [--descontar] [--tipo N] [--tsv] [--progresso]\n"
    "              --progresso: as fases do cálculo na saída de erros (também\n"
    "              em excel e orcamento)\n"
    "              --tsv: uma linha por linha da grade, campos separados por\n"
    "              tabulação; tabulação, CR, LF e \\ dentro de um valor saem\n"
    "              como \\t, \\r, \\n e \\\\ (na grade comum, como espaços)\n"
    "  excel       grava a planilha resumida ou completa da reposição e mostra\n"
    "              o caminho do arquivo\n"
    "              resumido|completo, as opções de processar e\n"
    "              [--saida CAMINHO] (arquivo ou pasta; padrão: [spreadsheet]\n"
    "              folder ou a pasta de documentos)\n"
    "  orcamento   calcula como processar e gera o orçamento da reposição: grava\n"
    "              cnpj.xml, rep_item_ped.xml e rep_cor_ped.xml na pasta temp da\n"
    "              pasta do Windows configurada; --tipo também vai para cnpj.xml\n"
    "              (opções de processar) [--sim: responde Sim sem perguntar]\n"
    "  grade       calcula como processar e mostra a grade de tamanhos e cores de\n"
    "              um produto: ENVIAR e Saldo à Enviar por cor e tamanho, com os\n"
    "              totais (opções de processar) --produto CODIGO [--tsv]\n"
    "  documentos  calcula como processar e lista os documentos por trás de uma\n"
    "              quantidade da grade, do mais antigo ao mais novo, com a soma\n"
    "              (opções de processar) --produto CODIGO --tamanho T --cor N\n"
    "              --coluna vendas|devolucoes|envios (envios com --descontar)\n"
    "              [--tsv]\n"
    "  embaralhar  mostra um texto na forma embaralhada guardada nas configurações\n"
    "              (número do cliente, usuário e senha da base da Internet);\n"
    "              sem TEXTO (ou com -) lê o texto da entrada padrão, sem eco no\n"
    "              terminal: é a forma recomendada, pois um TEXTO na linha de\n"
    "              comando fica visível a outros usuários na lista de processos\n"
    "  filiais     mostra as filiais do cadastro da Internet [--tsv]\n"
    "  distribuir  calcula várias filiais de uma vez e divide entre elas o\n"
    "              estoque que não dá para todas\n"
    "              --filiais 1,3,5|todas --inicio dd/mm/aaaa --fim dd/mm/aaaa\n"
    "              [--descontar] [--tipo N] [--tsv]\n"
    "              [--criterio proporcional|prioridade] (padrão: proporcional\n"
    "              à necessidade; prioridade: na ordem de --filiais)\n"
    "              [--paralelo N] (filiais calculadas ao mesmo tempo; padrão 4)\n"
    "              [--saida PASTA] (grava PASTA/NN com os três arquivos do\n"
    "              orçamento de cada filial) [--sim]\n"
    "              código de saída: 0 todas calculadas, 3 alguma deixada de\n"
    "              fora, 1 nenhuma\n"
    "\n"
    "Opções comuns:\n"
    "  --config ARQUIVO  arquivo de configurações (padrão: $REPOSICAO_CONFIG,\n"
    "                    $XDG_CONFIG_HOME/reposicao/reposicao.ini ou\n"
    "                    ~/.config/reposicao/reposicao.ini)\n"
    "  --help            mostra esta ajuda\n";

// A name in this list takes the argument after it as its value, while one in kRunFlags stands
// alone. ParseRun puts both lists in front of the subcommand's own names.
const std::vector<std::string> kRunValues = {"filial", "inicio", "fim", "tipo", "config"};
const std::vector<std::string> kRunFlags = {"descontar", "progresso", "help"};

// An argument without a leading "--" is positional, a lone "-" included. With "filial" taking a
// value and "tsv" a flag, "--filial 3 --tsv x" gives the value 3, the flag tsv and the positional
// x. Names are matched whole, so "--filial=3" is an unknown option.
Options Parse(int argc, char** argv, const std::vector<std::string>& with_value,
              const std::vector<std::string>& flags) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      o.positional.push_back(arg);
      continue;
    }
    bool known = false;
    for (const std::string& name : with_value) {
      if (arg == "--" + name) {
        if (i + 1 >= argc) throw UsageError("Falta o valor de " + arg + ".");
        // Advancing i here keeps the value from being read again as an argument of its own. A
        // repeated option keeps its last value.
        o.values[name] = argv[++i];
        known = true;
      }
    }
    for (const std::string& name : flags) {
      if (arg == "--" + name) {
        o.flags[name] = true;
        known = true;
      }
    }
    if (!known) throw UsageError("Opção desconhecida: " + arg + ".");
  }
  return o;
}

// The two lists come by value because the shared names are added to them. Parse throws on an
// unknown option before --help is looked at, so the usage is printed only when all the options are
// known.
std::optional<Options> ParseRun(int argc, char** argv, std::vector<std::string> extra_values,
                                std::vector<std::string> extra_flags) {
  extra_values.insert(extra_values.begin(), kRunValues.begin(), kRunValues.end());
  extra_flags.insert(extra_flags.begin(), kRunFlags.begin(), kRunFlags.end());
  Options o = Parse(argc, argv, extra_values, extra_flags);
  if (o.Has("help")) {
    std::cout << kUsage;
    return std::nullopt;
  }
  return o;
}

// Tells only that an option is missing. One given with an empty value passes, and whoever reads
// the text has to judge it.
std::string Required(const Options& o, const std::string& name) {
  const auto it = o.values.find(name);
  if (it == o.values.end()) throw UsageError("Falta a opção --" + name + ".");
  return it->second;
}

void UseConfig(const Options& o) {
  const auto it = o.values.find("config");
  env::SetCurrentSettings(env::Settings::LoadFile(
      it != o.values.end() ? std::filesystem::path(it->second) : env::SettingsPath()));
}

void PrintMessage(const std::string& text) {
  // Once a signal interrupts the run, what fails on the way out is its
  // consequence; the interruption is reported alone.
  if (Interrupted()) return;
  std::string clean;
  for (const char c : text) {
    if (c != '\r') clean += c;
  }
  std::cerr << clean << '\n';
}

void StderrDialogs::ShowMessage(const std::string& text) { PrintMessage(text); }
// The question is still printed, so the user can see what was answered No; the caption is dropped.
ui::Answer StderrDialogs::AskYesNo(const std::string&, const std::string& text) {
  PrintMessage(text);
  return ui::Answer::No;
}
void StderrDialogs::ShowWarning(const std::string&, const std::string& text) { PrintMessage(text); }
void StderrDialogs::ShowError(const std::string& text) { PrintMessage(text); }

namespace {

// "--progresso": each phase as it begins, and its rows read at most once a
// second, one line each.
class StderrProgress : public replenishment::ProcessProgress {
 public:
  // A new phase is printed at once, even within the second. Within a phase, a call without rows is
  // dropped, and so is one less than a second after the last line: after a line at 0.0 s, 500 rows
  // at 0.4 s print nothing and 1,200 rows at 1.1 s print a line. The interval runs from the last
  // line printed, not from the last call.
  void Reached(replenishment::Phase phase, std::size_t rows) override {
    const auto now = std::chrono::steady_clock::now();
    if (phase == last_ && (rows == 0 || now - printed_ < std::chrono::seconds(1))) return;
    last_ = phase;
    printed_ = now;
    std::string line = replenishment::PhaseText(phase);
    if (rows > 0) {
      line += " " + ui::FormatFloat("#,##0", static_cast<double>(rows)) + " linhas";
    }
    PrintMessage(line);
  }

 private:
  // Empty until the first call, so the first phase counts as a change and is printed whatever its
  // rows.
  std::optional<replenishment::Phase> last_;
  std::chrono::steady_clock::time_point printed_{};
};

}  // namespace

env::Date ParseDate(const std::string& text) {
  using namespace std::chrono;
  unsigned d = 0, m = 0;
  int y = 0;
  // Checked before any number is read: the fixed positions used below are inside the text only
  // when it has ten characters.
  const bool shape = text.size() == 10 && text[2] == '/' && text[5] == '/';
  // Succeeds only when the digits fill the whole field, since from_chars stops quietly at the
  // first character it cannot use: "1x" reads as 1 but ends one character early, and is refused.
  const auto num = [&](std::size_t pos, std::size_t len, auto& out) {
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return ec == std::errc{} && end == text.data() + pos + len;
  };
  if (!shape || !num(0, 2, d) || !num(3, 2, m) || !num(6, 4, y)) {
    throw UsageError("Data inválida: \"" + text + "\" (use dd/mm/aaaa).");
  }
  const env::Date date{year{y}, month{m}, day{d}};
  // The fields may be numbers and still name no day: 31/02/2024 gets this far and is refused here.
  if (!date.ok()) throw UsageError("Data inválida: \"" + text + "\".");
  return date;
}

// Leaves branch_number unset, for a caller that computes one branch to fill in. The sale type is
// passed on as typed, unchecked.
replenishment::ProcessChoices ReadPeriodOptions(const Options& o) {
  replenishment::ProcessChoices choices;
  choices.start = ParseDate(Required(o, "inicio"));
  choices.end = ParseDate(Required(o, "fim"));
  choices.deduct_shipped = o.Has("descontar");
  if (const auto it = o.values.find("tipo"); it != o.values.end()) {
    choices.sale_type_code = it->second;
  }
  return choices;
}

// A positional argument still in o is refused, so a subcommand that takes some of its own has to
// remove them first. The settings file comes last, so a wrong option is reported before any
// trouble with the file.
replenishment::ProcessChoices ReadRunOptions(const Options& o) {
  if (!o.positional.empty()) throw UsageError("Argumento inesperado: " + o.positional[0] + ".");
  const std::string branch_text = Required(o, "filial");
  const auto branch_number = env::ParseInt32(branch_text);
  if (!branch_number) throw UsageError("Filial inválida: \"" + branch_text + "\".");
  replenishment::ProcessChoices choices = ReadPeriodOptions(o);
  choices.branch_number = *branch_number;
  UseConfig(o);
  return choices;
}

void RequireWholeSaleType(const std::string& code) {
  if (!code.empty() && !env::ParseInt32(code)) {
    throw UsageError("Tipo inválido: \"" + code + "\".");
  }
}

// LoadBranchList also hands back the customer, which is not needed here; only the kind of the
// outcome decides the result.
bool LoadBranches(shell::TDados& dados, memtable::Table& cds1, ui::Dialogs& dialogs) {
  directory::Tquorin_param holder(env::CurrentSettings());
  std::string customer;
  const auto loaded = directory::LoadBranchList(dados.QueCon, holder, cds1,
                                                directory::ScrambleFactor(env::CurrentSettings()),
                                                customer, dialogs);
  if (loaded.kind != directory::BranchListOutcome::Kind::Loaded) {
    dialogs.ShowMessage(loaded.message);
    return false;
  }
  return true;
}

// Needs choices.branch_number to be set, as it is read without a check; ReadRunOptions sees to
// that. The branch list has to be loaded first, because ChooseBranch looks the number up in cds1.
bool Compute(Run& run) {
  replenishment::ProcessChoices& choices = run.choices;
  if (!LoadBranches(run.dados, run.cds1, run.dialogs)) return false;
  choices.branch_name_shown = replenishment::ChooseBranch(run.cds1, *choices.branch_number);
  // The sale type's name is looked up only when shipments are deducted and a type was chosen;
  // otherwise sale_type_named keeps its initial value.
  if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
    choices.sale_type_named = replenishment::SaleTypeNamed(run.dados, choices.sale_type_code);
  }

  // The context refers to the tables and dialogs inside run rather than to copies, so the computed
  // rows are found in run.cds3 afterwards.
  replenishment::ProcessContext context{run.cds1, run.cds3, run.dados, run.dialogs,
                                        std::filesystem::current_path()};
  StderrProgress progress;
  // context keeps only the address, so progress has to live until Processar returns.
  if (run.show_progress) context.progress = &progress;
  return replenishment::Processar(choices, context, run.summary) ==
         replenishment::ProcessOutcome::Computed;
}

}  // namespace cli
