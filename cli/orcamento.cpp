// reposicao orcamento: the computation of "processar", then the quotation
// hand-off into the configured Windows folder's "temp" folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "export/helpers.h"
#include "platform/env/numbers.h"
#include "platform/env/strings.h"
#include "platform/ui/progress.h"
#include "replenishment/quotation_handoff.h"

namespace cli {
namespace {

// Asks on the terminal: standard input when it is one, else the controlling
// terminal. Without a terminal nobody can answer, and the answer is No.
class TerminalDialogs : public StderrDialogs {
 public:
  ui::Answer AskYesNo(const std::string& caption, const std::string& text) override {
    int in = -1;
    int out = -1;
    int opened = -1;
    if (::isatty(STDIN_FILENO) == 1) {
      in = STDIN_FILENO;
      out = STDERR_FILENO;
    } else {
      opened = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      in = out = opened;
    }
    if (in < 0) return StderrDialogs::AskYesNo(caption, text);
    ui::Answer answer = ui::Answer::No;
    for (;;) {
      const std::string prompt = caption + ": " + text + " [S/n] ";
      if (::write(out, prompt.data(), prompt.size()) < 0) break;
      std::string line;
      char c = 0;
      ssize_t n = 0;
      while ((n = ::read(in, &c, 1)) == 1 && c != '\n') line += c;
      if (n <= 0 && line.empty()) break;  // end of input: No
      const std::string_view typed = env::TrimBlanks(line);
      // Enter takes the default button, Yes.
      if (typed.empty() || typed == "s" || typed == "S" || typed == "sim" || typed == "Sim") {
        answer = ui::Answer::Yes;
        break;
      }
      if (typed == "n" || typed == "N" || typed == "não" || typed == "nao" || typed == "Não") break;
    }
    if (opened >= 0) ::close(opened);
    return answer;
  }
};

// Answers the question Yes without asking (--sim).
class YesDialogs : public StderrDialogs {
 public:
  ui::Answer AskYesNo(const std::string&, const std::string&) override { return ui::Answer::Yes; }
};

}  // namespace

int Orcamento(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {}, {"sim"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  YesDialogs yes;
  TerminalDialogs ask;
  ui::Dialogs& dialogs = o.Has("sim") ? static_cast<ui::Dialogs&>(yes) : ask;
  replenishment::ProcessChoices choices = ReadRunOptions(o);
  // The code goes into cnpj.xml as the screen's sale-type box would show it:
  // a whole number or nothing.
  if (!choices.sale_type_code.empty() && !env::ParseInt32(choices.sale_type_code)) {
    throw UsageError("Tipo inválido: \"" + choices.sale_type_code + "\".");
  }
  Run run(dialogs, std::move(choices));
  run.show_progress = o.Has("progresso");
  if (!Compute(run)) return kExitMessage;

  replenishment::QuotationTables tables;
  ui::CountingProgress progress;
  replenishment::HandoffContext context{
      run.cds3, run.summary.branch_cnpj,   run.choices.sale_type_code, tables, progress,
      dialogs,  exporting::WindowsFolder()};
  const replenishment::HandoffResult result = replenishment::GerarOrcamento(context);
  if (result.outcome != replenishment::HandoffOutcome::Written) {
    if (result.outcome == replenishment::HandoffOutcome::Declined) {
      PrintMessage("Orçamento não gerado.");
    }
    return kExitMessage;
  }
  std::cout << result.cnpj_file.string() << '\n'
            << result.item_file.string() << '\n'
            << result.colour_file.string() << '\n'
            << "Itens: " << result.items << '\n'
            << "Cores: " << result.colour_rows << '\n';
  return 0;
}

}  // namespace cli
