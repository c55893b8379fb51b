/*
 * Turns the command line into typed choices in two stages. Parse sorts the arguments into an
 * Options by the names it is given, and ParseRun calls it with the shared names put before a
 * subcommand's own. The readers then convert the stored texts: ReadRunOptions adds the branch and
 * the settings file to what ReadPeriodOptions reads. Wrong input leaves as a UsageError at either
 * stage.
 */
#include "cli/options.h"

#include <charconv>
#include <chrono>
#include <iostream>

#include "cli/settings_file.h"
#include "platform/env/numbers.h"
#include "replenishment/rules/branch_figures.h"
#include "replenishment/rules/rules.h"

namespace cli {

const std::vector<std::string> kRunValues = {"filial", "inicio", "fim", "tipo", "config",
                                             "cobertura"};
const std::vector<std::string> kRunFlags = {"descontar", "descontar-pendentes", "progresso",
                                            "help"};

// With "filial" among the value names and "tsv" among the flags, "--filial 3 --tsv" gives
// values["filial"] = "3" and flags["tsv"] = true. An argument without two leading dashes, "-"
// included, is positional.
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
    // A second value would silently win over the first: which one the user
    // meant is not ours to guess.
    const auto once = [&](bool first) {
      if (!first) throw UsageError("Opção repetida: " + arg + ".");
      known = true;
    };
    for (const std::string& name : with_value) {
      if (arg == "--" + name) {
        if (i + 1 >= argc) throw UsageError("Falta o valor de " + arg + ".");
        // emplace keeps the first value and reports false for a name already there, which once
        // turns into the error. The ++i steps over the value, so the outer loop does not read it
        // as an argument of its own.
        once(o.values.emplace(name, argv[++i]).second);
      }
    }
    for (const std::string& name : flags) {
      if (arg == "--" + name) once(o.flags.emplace(name, true).second);
    }
    if (!known) throw UsageError("Opção desconhecida: " + arg + ".");
  }
  return o;
}

std::optional<Options> ParseRun(int argc, char** argv, std::vector<std::string> extra_values,
                                std::vector<std::string> extra_flags) {
  extra_values.insert(extra_values.begin(), kRunValues.begin(), kRunValues.end());
  extra_flags.insert(extra_flags.begin(), kRunFlags.begin(), kRunFlags.end());
  Options o = Parse(argc, argv, extra_values, extra_flags);
  // Parse has already run, so an unknown or repeated option is an error even next to --help; a
  // missing required option is not, as those are looked up later.
  if (o.Has("help")) {
    std::cout << kUsage;
    return std::nullopt;
  }
  return o;
}

std::string Required(const Options& o, const std::string& name) {
  const auto it = o.values.find(name);
  if (it == o.values.end()) throw UsageError("Falta a opção --" + name + ".");
  return it->second;
}

env::Date ParseDate(const std::string& text) {
  using namespace std::chrono;
  unsigned d = 0, m = 0;
  int y = 0;
  // Checked first because the reads below use fixed positions: ten characters guarantee that the
  // parts at 0, 3 and 6 lie inside the text.
  const bool shape = text.size() == 10 && text[2] == '/' && text[5] == '/';
  const auto num = [&](std::size_t pos, std::size_t len, auto& out) {
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, out);
    // from_chars stops at the first character that does not fit, so the end is compared too: "1x"
    // yields 1 but stops one character early and is refused.
    return ec == std::errc{} && end == text.data() + pos + len;
  };
  if (!shape || !num(0, 2, d) || !num(3, 2, m) || !num(6, 4, y)) {
    throw UsageError("Data inválida: \"" + text + "\" (use dd/mm/aaaa).");
  }
  const env::Date date{year{y}, month{m}, day{d}};
  // The digits can be well formed and the day still not exist: 29/02/2024 passes, 29/02/2023 does
  // not.
  if (!date.ok()) throw UsageError("Data inválida: \"" + text + "\".");
  return date;
}

replenishment::ProcessChoices ReadPeriodOptions(const Options& o) {
  replenishment::ProcessChoices choices;
  choices.start = ParseDate(Required(o, "inicio"));
  choices.end = ParseDate(Required(o, "fim"));
  choices.deduct_shipped = o.Has("descontar");
  choices.deduct_pending = o.Has("descontar-pendentes");
  if (const auto it = o.values.find("tipo"); it != o.values.end()) {
    choices.sale_type_code = it->second;
  }
  if (const auto it = o.values.find("cobertura"); it != o.values.end()) {
    const auto days = env::ParseInt32(it->second);
    // The message below spells the range out in words, so a change of either constant needs a
    // change there as well.
    if (!days || *days < replenishment::kMinCoverDays || *days > replenishment::kMaxCoverDays) {
      throw UsageError("Número de dias inválido em --cobertura: \"" + it->second +
                       "\" (use um número inteiro de 1 a 365).");
    }
    // Only --descontar is excluded; --descontar-pendentes may accompany --cobertura.
    if (choices.deduct_shipped) {
      throw UsageError(std::string("As opções --descontar e --cobertura não podem ser usadas "
                                   "juntas. ") +
                       replenishment::rules::kCoverDeducts);
    }
    choices.cover_days = *days;
  }
  return choices;
}

replenishment::ProcessChoices ReadRunOptions(const Options& o) {
  if (!o.positional.empty()) throw UsageError("Argumento inesperado: " + o.positional[0] + ".");
  const std::string branch_text = Required(o, "filial");
  const auto branch_number = env::ParseInt32(branch_text);
  if (!branch_number) throw UsageError("Filial inválida: \"" + branch_text + "\".");
  replenishment::ProcessChoices choices = ReadPeriodOptions(o);
  choices.branch_number = *branch_number;
  // Comes last, so that a usage error found above leaves the settings file unread.
  UseConfig(o);
  return choices;
}

void RequireWholeSaleType(const std::string& code) {
  if (!code.empty() && !env::ParseInt32(code)) {
    throw UsageError("Tipo inválido: \"" + code + "\".");
  }
}

}  // namespace cli
