// What every subcommand of the batch command shares: the option parser, the
// settings file, the messages on standard error and the computation run with
// the options of "processar".
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "data_module/UDatabase.h"
#include "directory/uquorin_param.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/computation.h"

namespace cli {

extern const char* const kUsage;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::map<std::string, bool> flags;
  bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
};

// Reads argv from index 2 on (after the subcommand).
Options Parse(int argc, char** argv, const std::vector<std::string>& with_value,
              const std::vector<std::string>& flags);
std::string Required(const Options& o, const std::string& name);
// Loads the settings file named by --config, else the default one.
void UseConfig(const Options& o);

// Messages go to standard error; questions are answered No, since nobody is
// there to answer them.
class StderrDialogs : public ui::Dialogs {
 public:
  void ShowMessage(const std::string& text) override;
  ui::Answer AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowWarning(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;
};
// Writes a message without the CR of its CR LF line ends.
void PrintMessage(const std::string& text);

// The options every subcommand that computes the grid takes.
extern const std::vector<std::string> kRunValues;  // filial inicio fim tipo config
extern const std::vector<std::string> kRunFlags;   // descontar progresso help

// Parses those options and a subcommand's own; nullopt when --help was
// asked for and the usage has been printed.
std::optional<Options> ParseRun(int argc, char** argv, std::vector<std::string> extra_values,
                                std::vector<std::string> extra_flags);

// A date option, dd/mm/aaaa; a usage error otherwise.
env::Date ParseDate(const std::string& text);

// The period, --descontar and --tipo of a run, as every subcommand that
// computes reads them; a usage error when a date is wrong.
replenishment::ProcessChoices ReadPeriodOptions(const Options& o);

// Reads the choices of a run from the options (a usage error when they are
// wrong) and then loads the settings file, which the data module reads when
// it is created.
replenishment::ProcessChoices ReadRunOptions(const Options& o);

// A usage error unless the sale-type code is empty or a whole number: the
// code goes into cnpj.xml as the screen's sale-type box would show it.
void RequireWholeSaleType(const std::string& code);

// Loads the branch list of the central directory into cds1, the rows left
// out told through dialogs. False when it failed, its message shown.
bool LoadBranches(shell::TDados& dados, memtable::Table& cds1, ui::Dialogs& dialogs);

// A computed grid and what it was computed from.
struct Run {
  Run(ui::Dialogs& shown_through, replenishment::ProcessChoices chosen)
      : dialogs(shown_through), choices(std::move(chosen)) {}
  ui::Dialogs& dialogs;
  shell::TDados dados;
  memtable::Table cds1{"cds1", directory::BranchListFields()};
  memtable::Table cds3{"cds3", replenishment::GridFields()};
  replenishment::ProcessChoices choices;
  replenishment::GridSummary summary;
  bool show_progress = false;  // the phases of the run on standard error
};

// Loads the branch list and computes the grid. False when the run stopped
// with a message already shown.
bool Compute(Run& run);

}  // namespace cli
