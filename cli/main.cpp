// reposicao: the replenishment computation and its helpers from the shell.
//
//   reposicao processar --filial N --inicio dd/mm/aaaa --fim dd/mm/aaaa
//                       [--descontar] [--tipo N] [--tsv] [--config ARQUIVO]
//   reposicao embaralhar TEXTO [--config ARQUIVO]
//   reposicao --help
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "directory/scrambled.h"
#include "directory/uquorin_param.h"
#include "platform/env/encoding.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/format.h"
#include "replenishment/computation.h"
#include "replenishment/tables.h"
#include "shell/UDatabase.h"

namespace {

constexpr int kExitMessage = 1;  // the run stopped with one of its messages
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Uso: reposicao SUBCOMANDO [opções]\n"
    "\n"
    "Subcomandos:\n"
    "  processar   calcula a reposição de uma filial e mostra a grade\n"
    "              --filial N --inicio dd/mm/aaaa --fim dd/mm/aaaa\n"
    "              [--descontar] [--tipo N] [--tsv]\n"
    "  embaralhar  mostra TEXTO na forma embaralhada guardada nas configurações\n"
    "              (número do cliente, usuário e senha da base da Internet)\n"
    "\n"
    "Opções comuns:\n"
    "  --config ARQUIVO  arquivo de configurações (padrão: $REPOSICAO_CONFIG ou\n"
    "                    ~/.config/reposicao/reposicao.ini)\n"
    "  --help            mostra esta ajuda\n";

// Messages of the run go to standard error; questions are answered No, since
// nobody is there to answer them.
class StderrDialogs : public ui::Dialogs {
 public:
  void ShowMessage(const std::string& text) override { Print(text); }
  ui::Answer AskYesNo(const std::string&, const std::string& text) override {
    Print(text);
    return ui::Answer::No;
  }
  void ShowWarning(const std::string&, const std::string& text) override { Print(text); }
  void ShowError(const std::string& text) override { Print(text); }

 private:
  static void Print(std::string text) {
    std::string clean;
    for (const char c : text) {
      if (c != '\r') clean += c;
    }
    std::cerr << clean << '\n';
  }
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::map<std::string, bool> flags;
};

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

void UseConfig(const Options& o) {
  const auto it = o.values.find("config");
  env::SetCurrentSettings(env::Settings::LoadFile(
      it != o.values.end() ? std::filesystem::path(it->second) : env::SettingsPath()));
}

env::Date ParseDate(const std::string& text) {
  using namespace std::chrono;
  unsigned d = 0, m = 0;
  int y = 0;
  const bool shape = text.size() == 10 && text[2] == '/' && text[5] == '/';
  const auto num = [&](std::size_t pos, std::size_t len, auto& out) {
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return ec == std::errc{} && end == text.data() + pos + len;
  };
  if (!shape || !num(0, 2, d) || !num(3, 2, m) || !num(6, 4, y)) {
    throw UsageError("Data inválida: \"" + text + "\" (use dd/mm/aaaa).");
  }
  const env::Date date{year{y}, month{m}, day{d}};
  if (!date.ok()) throw UsageError("Data inválida: \"" + text + "\".");
  return date;
}

std::string Required(const Options& o, const std::string& name) {
  const auto it = o.values.find(name);
  if (it == o.values.end()) throw UsageError("Falta a opção --" + name + ".");
  return it->second;
}

// Pads to a width in characters, numbers to the right.
std::string Pad(const std::string& text, std::size_t width, bool right) {
  const std::size_t len = env::Utf8Length(text);
  const std::string fill(width > len ? width - len : 0, ' ');
  return right ? fill + text : text + fill;
}

struct Column {
  const char* field;
  const char* title;
  bool number;
};
constexpr Column kColumns[] = {
    {"CODIGO", "Código", false},        {"NOME", "Produto", false},
    {"NOME_COR", "Nome da Cor", false}, {"TAMANHO", "TAM", false},
    {"ORC_VENDA", "Orç.Venda", true},   {"DEVOLUCAO", "Devolução", true},
    {"JA_ENVIADO", "Já Enviado", true}, {"ENVIAR", "ENVIAR", true},
    {"ESTOQUE", "Estoque", true},       {"POSSIV", "Saldo à Enviar", true},
};

std::string PlainNumber(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

void PrintGrid(memtable::Table& grid, const std::string& total, bool tsv) {
  std::vector<std::vector<std::string>> rows;
  for (grid.First(); !grid.Eof(); grid.Next()) {
    std::vector<std::string> row;
    for (const Column& c : kColumns) {
      if (grid.IsNull(c.field)) {
        row.emplace_back();
      } else if (c.number) {
        row.push_back(tsv ? PlainNumber(grid.AsFloat(c.field))
                          : ui::FormatFloat("#,##0.###", grid.AsFloat(c.field)));
      } else {
        row.push_back(grid.AsString(c.field));
      }
    }
    rows.push_back(std::move(row));
  }
  if (tsv) {
    std::string line;
    for (const Column& c : kColumns) line += std::string(line.empty() ? "" : "\t") + c.field;
    std::cout << line << '\n';
    for (const auto& row : rows) {
      line.clear();
      for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + row[i];
      std::cout << line << '\n';
    }
    return;
  }
  std::vector<std::size_t> widths;
  for (const Column& c : kColumns) widths.push_back(env::Utf8Length(c.title));
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], env::Utf8Length(row[i]));
    }
  }
  const auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line += "  ";
      line += Pad(cells[i], widths[i], kColumns[i].number);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << '\n';
  };
  std::vector<std::string> titles;
  for (const Column& c : kColumns) titles.emplace_back(c.title);
  print(titles);
  for (const auto& row : rows) print(row);
  std::cout << "Total: " << total << '\n';
}

// Whether a sale-type code names a row of TIPO_VENDA, as the name list shows.
bool SaleTypeNamed(shell::TDados& dados, const std::string& code) {
  const auto value = env::ParseInt32(code);
  if (!value) return false;
  dados.QUECON5.ClearSql();
  dados.QUECON5.AddSql("select DESCRICAO from TIPO_VENDA where CODIGO = ?");
  dados.QUECON5.SetParams({std::int64_t{*value}});
  dados.QUECON5.Open();
  const bool named = !dados.QUECON5.Eof();
  dados.QUECON5.Close();
  return named;
}

int Processar(int argc, char** argv) {
  const Options o = Parse(argc, argv, {"filial", "inicio", "fim", "tipo", "config"},
                          {"descontar", "tsv", "help"});
  if (o.flags.count("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (!o.positional.empty()) throw UsageError("Argumento inesperado: " + o.positional[0] + ".");
  const std::string branch_text = Required(o, "filial");
  const auto branch_number = env::ParseInt32(branch_text);
  if (!branch_number) throw UsageError("Filial inválida: \"" + branch_text + "\".");
  const std::int32_t branch = *branch_number;
  replenishment::ProcessChoices choices;
  choices.branch_number = branch;
  choices.start = ParseDate(Required(o, "inicio"));
  choices.end = ParseDate(Required(o, "fim"));
  choices.deduct_shipped = o.flags.count("descontar") > 0;
  if (const auto it = o.values.find("tipo"); it != o.values.end()) {
    choices.sale_type_code = it->second;
  }
  UseConfig(o);

  StderrDialogs dialogs;
  shell::TDados dados;
  memtable::Table cds1("cds1", replenishment::BranchListFields());
  memtable::Table cds3("cds3", replenishment::GridFields());
  directory::Tquorin_param holder(env::CurrentSettings());
  std::string customer;
  const auto loaded = directory::LoadBranchList(
      dados.QueCon, holder, cds1, directory::ScrambleFactor(env::CurrentSettings()), customer);
  if (loaded.kind != directory::BranchListOutcome::Kind::Loaded) {
    dialogs.ShowMessage(loaded.message);
    return kExitMessage;
  }
  if (cds1.Locate({"NUMERO"}, {memtable::Value{branch}})) {
    choices.branch_name_shown = cds1.AsString("nome");
  }
  if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
    choices.sale_type_named = SaleTypeNamed(dados, choices.sale_type_code);
  }

  replenishment::ProcessContext context{cds1, cds3, dados, dialogs,
                                        std::filesystem::current_path()};
  replenishment::GridSummary summary;
  const auto outcome = replenishment::Processar(choices, context, summary);
  if (outcome != replenishment::ProcessOutcome::Computed) return kExitMessage;
  PrintGrid(cds3, summary.total_caption, o.flags.count("tsv") > 0);
  return 0;
}

int Embaralhar(int argc, char** argv) {
  const Options o = Parse(argc, argv, {"config"}, {"help"});
  if (o.flags.count("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (o.positional.size() != 1) throw UsageError("Informe um único TEXTO.");
  UseConfig(o);
  std::random_device seed;
  std::mt19937 random(seed());
  std::cout << directory::ScrambleForStorage(
                   o.positional[0], directory::ScrambleFactor(env::CurrentSettings()), random)
            << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "--help" || command == "-h" || command == "ajuda") {
      std::cout << kUsage;
      return 0;
    }
    if (command == "processar") return Processar(argc, argv);
    if (command == "embaralhar") return Embaralhar(argc, argv);
    throw UsageError(command.empty() ? "Informe um subcomando."
                                     : "Subcomando desconhecido: " + command + ".");
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return kExitMessage;
  }
}
