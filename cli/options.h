// The batch command's option parser and the readers of the options that
// every subcommand computing the grid takes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "platform/env/datetime.h"
#include "replenishment/run/computation.h"

namespace cli {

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

// The options every subcommand that computes the grid takes.
extern const std::vector<std::string> kRunValues;  // filial inicio fim tipo config cobertura
extern const std::vector<std::string> kRunFlags;   // descontar descontar-pendentes progresso help

// Parses those options and a subcommand's own; nullopt when --help was
// asked for and the usage has been printed.
std::optional<Options> ParseRun(int argc, char** argv, std::vector<std::string> extra_values,
                                std::vector<std::string> extra_flags);

// A date option, dd/mm/aaaa; a usage error otherwise.
env::Date ParseDate(const std::string& text);

// The period, --descontar, --descontar-pendentes, --tipo and --cobertura of a run, as every
// subcommand that computes reads them; a usage error when a date or the
// days are wrong, or --cobertura comes with --descontar.
replenishment::ProcessChoices ReadPeriodOptions(const Options& o);

// Reads the choices of a run from the options (a usage error when they are
// wrong) and then loads the settings file, which the data module reads when
// it is created.
replenishment::ProcessChoices ReadRunOptions(const Options& o);

// A usage error unless the sale-type code is empty or a whole number: the
// code goes into cnpj.xml as the screen's sale-type box would show it.
void RequireWholeSaleType(const std::string& code);

}  // namespace cli
